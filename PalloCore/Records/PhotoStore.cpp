/*
 * Keeps one photo file per contact in a single directory, where the file itself is the state: none
 * there means no override, an empty one means the photo was removed, and bytes are the photo. Each
 * operation copies what it needs into a closure and awaits it on the store's own pool, so the disk
 * work uses no member of the store.
 */
#include "PalloCore/Records/PhotoStore.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kExtension = QStringLiteral(".jpg");

// A slash left in the name would point into a subfolder. prune() compares names made here too, so
// both must keep the same mapping.
QString baseName(const QString &contactID)
{
    QString name = contactID;
    name.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

} // namespace

PhotoStore::PhotoStore(QString directory, QObject *parent)
    : QObject(parent), m_directory(std::move(directory))
{
    // One thread keeps the jobs from overlapping: prune() clears unfinished writes and must not
    // meet a save() of this store halfway.
    m_pool.setMaxThreadCount(1);
}

PhotoStore::~PhotoStore() { m_pool.waitForDone(); }

QString PhotoStore::defaultDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Pallo/Photos"));
}

QString PhotoStore::fileName(const QString &contactID) { return baseName(contactID) + kExtension; }

QString PhotoStore::filePath(const QString &contactID) const
{
    return QDir(m_directory).filePath(fileName(contactID));
}

QCoro::Task<PhotoOverride> PhotoStore::read(QString contactID)
{
    auto work = [path = filePath(contactID)] {
        // Most people have no photo of Pallo's own: that case returns without throwing, since a
        // thrown exception reads the module's unwind tables, which then stay resident.
        if (!QFileInfo::exists(path))
            return PhotoOverride::none();
        // Only a regular file is read: a FIFO in its place would block the store for good.
        QFile file;
        try {
            PrivateFiles::openRegularFile(file, path);
        } catch (const StoreError &) {
            return PhotoOverride::none();
        }
        QByteArray bytes = file.readAll();
        // Checked before the size: a failed read that returned nothing would otherwise pass for a
        // removed photo.
        if (file.error() != QFileDevice::NoError) {
            return PhotoOverride::none();
        }
        return bytes.isEmpty() ? PhotoOverride::removed() : PhotoOverride::data(std::move(bytes));
    };
    co_return co_await runOn(&m_pool, std::move(work));
}

QCoro::Task<void> PhotoStore::save(std::optional<QByteArray> bytes, QString contactID)
{
    // No value and an empty array both write an empty file, which read() reports as removed. To go
    // back to no override, remove() deletes the file.
    auto work = [directory = m_directory, path = filePath(contactID), bytes = bytes.value_or(QByteArray())] {
        PrivateFiles::ensureDirectory(directory);
        PrivateFiles::write(path, bytes);
    };
    co_await runOn(&m_pool, std::move(work));
}

QCoro::Task<void> PhotoStore::remove(QString contactID)
{
    auto work = [path = filePath(contactID)] {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so the link is tested for as
        // well. A file already gone counts as success.
        if (!info.exists() && !info.isSymLink()) {
            return;
        }
        QFile file(path);
        if (!file.remove()) {
            throw StoreError(QStringLiteral("Could not remove %1: %2").arg(path, file.errorString()));
        }
    };
    co_await runOn(&m_pool, std::move(work));
}

QCoro::Task<void> PhotoStore::prune(QSet<QString> keeping)
{
    auto work = [directory = m_directory, keeping = std::move(keeping)] {
        const QDir dir(directory);
        if (!dir.exists()) {
            return;
        }
        // An id can't be had back from its file name, so the ids are mapped instead: "A:1" becomes
        // "A_1", which keeps "A_1.jpg". With an empty set, every photo goes.
        QSet<QString> kept;
        for (const QString &id : keeping) {
            kept.insert(baseName(id));
        }
        // Temporaries of photo writes killed before their rename: those writes are long over.
        PrivateFiles::removeUnfinishedWrites(directory,
                                             [](const QString &target) { return target.endsWith(kExtension); });
        // Without the System filter, dangling links would not be listed and would stay behind.
        const QStringList entries =
            dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            if (!entry.endsWith(kExtension, Qt::CaseSensitive)) {
                continue;
            }
            if (!kept.contains(entry.chopped(kExtension.size()))) {
                // The result is ignored: a file that can't be removed doesn't stop the others, and
                // is tried again at the next prune.
                QFile::remove(dir.filePath(entry));
            }
        }
    };
    co_await runOn(&m_pool, std::move(work));
}

QCoro::Task<void> PhotoStore::ensureDirectory()
{
    auto work = [directory = m_directory] { PrivateFiles::ensureDirectory(directory); };
    co_await runOn(&m_pool, std::move(work));
}
