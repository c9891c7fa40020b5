/*
 * Turns a contact's photo, inline or in a file, into a list thumbnail or hands back its full
 * bytes. Both ways check the source first, then the byte limit, then the image header, and only
 * then decode pixels, which the full image never needs. Thumbnails go through a cache whose key is
 * worked out before any file is read, so a hit costs a path lookup at most for a file. The mutex
 * guards the cache, the pass number and the decode count; reading and decoding run outside it.
 */
#include "PalloPlatform/Contacts/ContactPhotos.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutexLocker>

namespace {

// A digest of the file's path, size and time: a key is kept for each photo of the book, and a
// path is several times the digest's size.
QByteArray fileKey(const QString &canonicalPath, const QFileInfo &info)
{
    // The zero bytes keep the fields apart: without them path "/a1" with size 2 and path "/a" with
    // size 12 would feed the same text to the hash. The leading letter keeps file keys distinct
    // from inline ones, which share the cache.
    return QByteArrayLiteral("f") +
           QCryptographicHash::hash(canonicalPath.toUtf8() + '\0' + QByteArray::number(info.size()) + '\0' +
                                        QByteArray::number(info.lastModified().toMSecsSinceEpoch()),
                                    QCryptographicHash::Sha256);
}

QByteArray dataKey(const QByteArray &data)
{
    return QByteArrayLiteral("i") + QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

ContactPhotos::ContactPhotos(QStringList folders, ContactPhotoLimits limits)
    : m_folders(std::move(folders)), m_limits(limits)
{
}

quint64 ContactPhotos::beginPass()
{
    QMutexLocker locker(&m_mutex);
    // The first pass is 1, so a new entry's lastPass of 0 lies below any real pass.
    return ++m_pass;
}

void ContactPhotos::endPass(quint64 pass)
{
    QMutexLocker locker(&m_mutex);
    // The test is "less than", not "different from": when pass 3 ends while pass 4 is running,
    // entries already marked 4 stay.
    m_cache.removeIf([pass](const auto &item) { return item.value().lastPass < pass; });
}

int ContactPhotos::decodeCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_decodes;
}

qsizetype ContactPhotos::cachedCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_cache.size();
}

std::optional<QString> ContactPhotos::allowedFile(const QString &path) const
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile()) {
        return std::nullopt;
    }
    for (const QString &folder : m_folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The slash makes the match end at a folder boundary: root "/data/book" must not admit
        // "/data/bookshelf/a.jpg". A missing folder resolves to an empty root, which without the
        // first test would match every absolute path.
        if (!root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'))) {
            return canonical;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> ContactPhotos::readFile(const QString &canonicalPath) const
{
    QFile file(canonicalPath);
    const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : -1;
    if (size < 0 || size > m_limits.maxBytes) {
        return std::nullopt;
    }
    // Read at the file's size, one byte more telling a file that grew since: a buffer of the
    // limit for each photo would be mapped, cleared and given back photo after photo.
    QByteArray bytes = file.read(size + 1);
    if (qint64(bytes.size()) > size) {
        // Reads at most one byte past the limit in total, enough for the check below to reject the
        // file without loading the rest.
        bytes += file.read(m_limits.maxBytes + 1 - qint64(bytes.size()));
    }
    if (bytes.isEmpty() || qint64(bytes.size()) > m_limits.maxBytes) {
        return std::nullopt;
    }
    return bytes;
}

bool ContactPhotos::headerFits(const QByteArray &bytes) const
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Checked before any pixels are decoded, since a small file can declare a huge picture: 8192
    // by 8192 at four bytes a pixel already takes 256 MB.
    return reader.canRead() && size.isValid() && !size.isEmpty() && size.width() <= m_limits.maxSide &&
           size.height() <= m_limits.maxSide;
}

ContactPhotos::Thumbnail ContactPhotos::makeThumbnail(const QByteArray &bytes) const
{
    if (!headerFits(bytes)) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const int side = m_limits.thumbnailSide;
    const bool small = size.width() <= side && size.height() <= side;
    if (!small) {
        // Integer scaling can round a thin side to zero: 4000 by 10 into 192 gives 192 by 0, which
        // is raised to 192 by 1. The box is square, so a rotation applied after scaling still fits
        // it.
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Even a small photo is decoded first, so that one with a valid header but broken pixels is
    // refused; its original bytes are then used without encoding again.
    if (small) {
        return {bytes, true};
    }
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so images with an alpha channel go to PNG.
    const bool written = image.hasAlphaChannel()
                             ? image.save(&out, "PNG")
                             : image.convertToFormat(QImage::Format_RGB32).save(&out, "JPG", 85);
    if (!written) {
        return {};
    }
    // The writer grows its buffer as it goes; the thumbnail is kept for as long as its person is.
    encoded.squeeze();
    return {encoded, true};
}

ContactPhotos::Thumbnail ContactPhotos::thumbnail(const PhotoRef &photo, quint64 pass)
{
    QByteArray key;
    std::optional<QString> path;
    switch (photo.kind) {
    case PhotoRef::Kind::none:
        return {};
    case PhotoRef::Kind::inlineData:
        if (photo.data.isEmpty() || qint64(photo.data.size()) > m_limits.maxBytes) {
            return {};
        }
        key = dataKey(photo.data);
        break;
    case PhotoRef::Kind::localFile: {
        path = allowedFile(photo.path);
        if (!path) {
            return {};
        }
        const QFileInfo info(*path);
        if (info.size() > m_limits.maxBytes) {
            return {};
        }
        key = fileKey(*path, info);
        break;
    }
    }

    {
        // The lock is released before decoding, so two threads missing the same key may both
        // decode it; each counts, and the later one overwrites the entry.
        QMutexLocker locker(&m_mutex);
        const auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            it->lastPass = std::max(it->lastPass, pass);
            return it->thumbnail;
        }
    }

    Thumbnail made;
    if (path) {
        if (const std::optional<QByteArray> bytes = readFile(*path)) {
            made = makeThumbnail(*bytes);
        }
    } else {
        made = makeThumbnail(photo.data);
    }
    QMutexLocker locker(&m_mutex);
    ++m_decodes;
    Entry &entry = m_cache[key];
    // An empty result is stored too, so an unusable photo is not decoded again while its key stays
    // the same and its entry is kept.
    entry.thumbnail = made;
    // The maximum keeps a slow older pass from lowering the mark a newer one left, which would let
    // endPass drop the entry too early.
    entry.lastPass = std::max(entry.lastPass, pass);
    return made;
}

std::optional<QByteArray> ContactPhotos::fullImage(const PhotoRef &photo) const
{
    std::optional<QByteArray> bytes;
    switch (photo.kind) {
    case PhotoRef::Kind::none:
        return std::nullopt;
    case PhotoRef::Kind::inlineData:
        // Inline data is measured here because only the file branch passes through readFile, which
        // applies the limit itself.
        if (qint64(photo.data.size()) <= m_limits.maxBytes) {
            bytes = photo.data;
        }
        break;
    case PhotoRef::Kind::localFile:
        if (const std::optional<QString> path = allowedFile(photo.path)) {
            bytes = readFile(*path);
        }
        break;
    }
    if (!bytes || bytes->isEmpty() || !headerFits(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}
