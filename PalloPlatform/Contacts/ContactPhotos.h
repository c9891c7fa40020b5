#pragma once

#include "PalloPlatform/Contacts/ContactCard.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

struct ContactPhotoLimits {
    // A photo larger than this many bytes, or than `maxSide` pixels on either side, is ignored.
    qint64 maxBytes = 20 * 1024 * 1024;
    int maxSide = 8192;
    // The list thumbnail fits a square of this side; a smaller photo is its own thumbnail.
    int thumbnailSide = 192;
};

// The address book's photos: which are usable, their bytes, and the list thumbnails, each
// decoded and scaled once and then cached by content (the photo's bytes, or the file's path,
// size and modification time). A usable photo is inline, or a regular file inside one of the
// given folders (symbolic links and ".." resolved first), within the limits, with a readable
// image header. Thread-safe; the decoding runs on the caller's thread (a worker, never the main
// thread).
class ContactPhotos {
public:
    // `folders`: the only folders whose files may be read (the address book's own data).
    explicit ContactPhotos(QStringList folders, ContactPhotoLimits limits = {});

    const QStringList &folders() const { return m_folders; }
    const ContactPhotoLimits &limits() const { return m_limits; }

    struct Thumbnail {
        // Nothing when the photo is not usable.
        std::optional<QByteArray> bytes;
        bool hasFullImage = false;
    };

    // One fetch: thumbnails asked for between beginPass and endPass stay cached, endPass drops
    // the ones no pass since has asked for (the photos that left the address book).
    quint64 beginPass();
    void endPass(quint64 pass);
    Thumbnail thumbnail(const PhotoRef &photo, quint64 pass);

    // The photo's bytes as stored, when it is usable. Reads the file; decodes only its header.
    std::optional<QByteArray> fullImage(const PhotoRef &photo) const;

    // How many photos were decoded for a thumbnail so far; the cache's size.
    int decodeCount() const;
    qsizetype cachedCount() const;

private:
    struct Entry {
        Thumbnail thumbnail;
        quint64 lastPass = 0;
    };

    // The canonical path of a regular file inside the folders.
    std::optional<QString> allowedFile(const QString &path) const;
    std::optional<QByteArray> readFile(const QString &canonicalPath) const;
    bool headerFits(const QByteArray &bytes) const;
    Thumbnail makeThumbnail(const QByteArray &bytes) const;

    const QStringList m_folders;
    const ContactPhotoLimits m_limits;
    mutable QMutex m_mutex;
    QHash<QByteArray, Entry> m_cache;
    quint64 m_pass = 0;
    int m_decodes = 0;
};
