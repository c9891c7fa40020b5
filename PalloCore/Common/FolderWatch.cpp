// FolderWatch, declared with SyncedFile: the folder (and file) a synced file stands in, watched.
#include "PalloCore/Common/SyncedFile.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>

#include <utility>

FolderWatch::FolderWatch(std::function<void()> changed) : m_watcher(std::make_unique<QFileSystemWatcher>())
{
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(), [changed] { changed(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, m_watcher.get(),
                     [changed = std::move(changed)] { changed(); });
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::follow(const QString &folder, const QString &file)
{
    // The watcher belongs to the thread that made it.
    QMetaObject::invokeMethod(
        m_watcher.get(),
        [watcher = m_watcher.get(), folder, file] {
            QStringList wanted;
            // A folder not made yet (a first start) has nothing to watch.
            if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
                wanted.append(folder);
                if (!file.isEmpty() && QFileInfo(file).isFile()) {
                    wanted.append(file);
                }
            }
            const QStringList watched = watcher->directories() + watcher->files();
            if (watched == wanted) {
                return;
            }
            if (!watched.isEmpty()) {
                watcher->removePaths(watched);
            }
            if (!wanted.isEmpty()) {
                watcher->addPaths(wanted);
            }
        },
        Qt::AutoConnection);
}

QString FolderWatch::followed() const
{
    const QStringList watched = m_watcher->directories();
    return watched.isEmpty() ? QString() : watched.constFirst();
}
