#pragma once

#include "PalloCore/Records/KeyValueStore.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

// The contacts opened most recently, newest first: at most `keepLimit` kept, the first
// `visibleLimit` shown. Persisted as one string list under "pallo.recentContactIDs", written
// through on every change. Main thread only. `idsChanged` is emitted only on a real change.
class RecentsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList ids READ ids NOTIFY idsChanged)
    Q_PROPERTY(QStringList visibleIDs READ visibleIDs NOTIFY idsChanged)

public:
    // Loads the list; a stored value that is not a string list loads as empty. Writes nothing.
    explicit RecentsStore(std::shared_ptr<KeyValueStore> store, qsizetype keepLimit = 15,
                          qsizetype visibleLimit = 6, QObject *parent = nullptr);

    QStringList ids() const { return m_ids; }
    QStringList visibleIDs() const;

    // Moves `id` to the front (every other occurrence goes), trims to the limit, and writes the
    // list even when nothing changed.
    void record(const QString &id);
    // Empties the list; an empty list is neither announced nor written.
    void clear();
    // Keeps only the entries in `keeping`; writes only when something was removed.
    void prune(const QSet<QString> &keeping);

Q_SIGNALS:
    void idsChanged();

private:
    void assign(const QStringList &ids);
    void write();

    QStringList m_ids;
    const std::shared_ptr<KeyValueStore> m_store;
    const qsizetype m_keepLimit;
    const qsizetype m_visibleLimit;
};
