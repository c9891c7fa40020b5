#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <optional>

// The app's own opinion of a contact's photo: chosen bytes, none (the address book's photo
// applies), or removed (show no photo at all).
struct PhotoOverride {
    enum class Kind { data, none, removed };

    Kind kind = Kind::none;
    // The chosen image, byte for byte; empty unless kind is data.
    QByteArray bytes;

    static PhotoOverride data(QByteArray bytes) { return {Kind::data, std::move(bytes)}; }
    static PhotoOverride none() { return {}; }
    static PhotoOverride removed() { return {Kind::removed, {}}; }

    friend bool operator==(const PhotoOverride &a, const PhotoOverride &b)
    {
        return a.kind == b.kind && (a.kind != Kind::data || a.bytes == b.bytes);
    }
};

// The photos the user chose for contacts, one file per contact in one folder: the bytes as
// chosen, or an empty file when the user removed the photo; no file means no opinion. The name
// is the contact id with ":" and "/" replaced by "_", plus ".jpg" (bytes are never decoded).
//
// Main-thread QObject; every file access runs on the store's own one-thread pool, one at a time,
// in call order. The folder is created by the first save (mode 0700), files are written
// atomically with mode 0600.
class PhotoStore : public QObject {
    Q_OBJECT

public:
    // Touches no file.
    explicit PhotoStore(QString directory, QObject *parent = nullptr);
    ~PhotoStore() override;

    // $XDG_DATA_HOME/Pallo/Photos.
    static QString defaultDirectory();
    // The name of a contact's photo file inside the folder.
    static QString fileName(const QString &contactID);

    QString directory() const { return m_directory; }
    QString filePath(const QString &contactID) const;

    // none when the file cannot be read (normally: there is none) or is not a regular file, removed
    // when it is empty. Never fails.
    [[nodiscard]] QCoro::Task<PhotoOverride> read(QString contactID);
    // Creates the folder when missing, then replaces the contact's file atomically with `bytes`,
    // or with an empty file when there are none. Throws StoreError; the earlier file then stays.
    [[nodiscard]] QCoro::Task<void> save(std::optional<QByteArray> bytes, QString contactID);
    // Deletes the contact's file when there is one. Throws StoreError when the deletion fails.
    [[nodiscard]] QCoro::Task<void> remove(QString contactID);
    // Deletes every ".jpg" file of the folder whose name belongs to no id in `keeping`, and the
    // temporaries of photo writes that never finished; other files stay. A missing folder and failed deletions are ignored.
    [[nodiscard]] QCoro::Task<void> prune(QSet<QString> keeping);
    // Creates the folder (and its parents) when nothing exists at its path. Throws StoreError.
    [[nodiscard]] QCoro::Task<void> ensureDirectory();

private:
    QString m_directory;
    // Declared last: destroyed first, so running file work ends before the rest goes.
    QThreadPool m_pool;
};
