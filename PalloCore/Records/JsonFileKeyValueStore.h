#pragma once

#include "PalloCore/Records/KeyValueStore.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>

// The live KeyValueStore: a typed JSON file, written atomically (PrivateFiles::write, mode 0600,
// its folder created with mode 0700) on every assignment. A preferences file kept elsewhere
// through a symbolic link is saved there, the link kept; a link to anything else is replaced. Each value is stored with its type, so a Bool, a
// signed 64-bit integer, a double, a string, a string list and a byte buffer read back as the same
// type and value after a restart.
//
// The file is read once, at construction, and only when it is a regular file. A file that is not a preferences document is copied
// aside ("<name>.corrupt-<UTC time>") and the store starts empty; when that copy cannot be made,
// or the file exists but cannot be read, the store keeps its values in memory only and never
// replaces the file. An entry that cannot be read is treated as absent and written back unchanged
// until its key is assigned. Failures are logged and stated by persistenceProblem(): a failed
// write until a later one succeeds (each assignment tries again, with every value), an unreadable
// file for the life of the store.
//
// Safe to call from any thread; one lock covers the values and the file.
class JsonFileKeyValueStore final : public KeyValueStore {
public:
    explicit JsonFileKeyValueStore(const QString &path);

    // $XDG_CONFIG_HOME/Pallo/preferences.json
    static QString defaultPath();

    QString path() const { return m_path; }
    // Whether assignments reach the file: false after an unreadable file could not be set aside,
    // and from a failed write until a write succeeds.
    bool persists() const;
    QString persistenceProblem() const override;
    QString loadWarning() const override;
    void observePersistence(std::function<void()> observer) override;

    QVariant object(const QString &key) const override;
    // Values of other types than the six above are refused (logged); the key keeps its value.
    void set(const QVariant &value, const QString &key) override;

private:
    void load();
    // Writes every value; returns whether persistenceProblem() changed.
    bool writeLocked();

    const QString m_path;
    mutable QMutex m_lock;
    QHash<QString, QVariant> m_values;
    // Entries of the file that could not be read: their JSON text, kept to be written back.
    QHash<QString, QByteArray> m_unreadEntries;
    // False when the file must never be replaced (it exists but could not be read or set aside).
    bool m_mayWrite = true;
    // persistenceProblem(): why the file does not hold the values; empty while it does.
    QString m_problem;
    // loadWarning(): set by the load, constant afterwards.
    QString m_loadWarning;
    std::function<void()> m_observer;
};
