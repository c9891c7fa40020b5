#include "PalloCore/Common/SyncedFile.h"

#include "PalloCore/Common/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>

#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcSyncedFile, "com.corvane.Pallo.files")

StoreError SyncedFile::Look::error() const
{
    return standing == Standing::targetMissing ? StoreError::linkTargetMissing(missing)
                                               : StoreError::linkTargetUnusable(missing, problem);
}

SyncedFile::SyncedFile(QString path, Kind kind) : m_path(std::move(path)), m_kind(std::move(kind)) {}

SyncedFile::Look SyncedFile::look() const
{
    Look look;
    PrivateFiles::LinkInfo link = PrivateFiles::inspectLink(m_path);
    switch (link.state) {
    case PrivateFiles::LinkState::notALink:
        if (const QFileInfo info(m_path); info.isFile()) {
            // A file in place, judged as one a link leads to: one the store cannot read is never
            // written over either.
            link.target = info.absoluteFilePath();
            look.verdict = m_kind.judge(link.target);
            break;
        }
        look.standing = QFileInfo::exists(m_path) ? Standing::usable : Standing::nothing;
        return look;
    case PrivateFiles::LinkState::targetMissing:
        look.standing = Standing::targetMissing;
        look.missing = link.missing;
        look.watchFolder = link.existingFolder;
        return look;
    case PrivateFiles::LinkState::toRegularFile:
        look.verdict = m_kind.judge(link.target);
        break;
    case PrivateFiles::LinkState::toSomethingElse:
        // A folder, a FIFO, a device, a loop of links: no file of ours, and never replaced.
        look.verdict = Verdict::notOurs;
        break;
    }
    if (look.verdict == Verdict::own) {
        look.standing = Standing::usable;
        return look;
    }
    look.standing = Standing::targetUnusable;
    look.missing = link.target;
    look.watchFolder = QFileInfo(link.target).absolutePath();
    look.problem = look.verdict == Verdict::newer ? m_kind.newerText(link.target) : m_kind.notOursText(link.target);
    return look;
}

bool SyncedFile::isOwnFile(const QString &target) const { return m_kind.judge(target) == Verdict::own; }

QString SyncedFile::writtenPath() const
{
    return PrivateFiles::writtenPath(m_path, [this](const QString &target) { return isOwnFile(target); });
}

PrivateFiles::FileStamp SyncedFile::write(const QByteArray &bytes) const
{
    const Look now = look();
    if (now.isAway()) {
        throw now.error();
    }
    PrivateFiles::ensureDirectory(QFileInfo(m_path).absolutePath());
    // Judged just now: a link here leads to a file of the store's own.
    return PrivateFiles::write(m_path, bytes, [](const QString &) { return true; });
}

QString SyncedFile::setAside(const QDateTime &now, const QByteArray &fresh) const
{
    const QFileInfo info(m_path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray bytes = PrivateFiles::readRegularFile(
        target, std::numeric_limits<qint32>::max(), StoreError(QStringLiteral("%1 is too large.").arg(target)));
    const QString stamp = Text::isoDateText(now).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString aside =
        PrivateFiles::setAside(m_path, bytes, PrivateFiles::Aside::rename,
                               info.completeBaseName() + QStringLiteral(".corrupt-") + stamp,
                               QLatin1Char('.') + info.suffix(), fresh);
    if (aside.isEmpty()) {
        throw StoreError(QStringLiteral("Could not start afresh: %1 leads to a file of another name.").arg(m_path));
    }
    qCWarning(lcSyncedFile, "Started afresh at %s; the file that couldn't be read is kept as %s",
              qUtf8Printable(m_path), qUtf8Printable(aside));
    return aside;
}

QString SyncedFile::recoveryPath() const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".recovery.") + info.suffix());
}

void SyncedFile::keep(const QByteArray &bytes) const
{
    PrivateFiles::ensureDirectory(QFileInfo(m_path).absolutePath());
    PrivateFiles::write(recoveryPath(), bytes);
}

std::optional<QByteArray> SyncedFile::kept(qint64 limit) const
{
    const QString path = recoveryPath();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return std::nullopt;
    }
    return PrivateFiles::readRegularFile(path, limit,
                                         StoreError(QStringLiteral("Could not read %1: it is too large.").arg(path)));
}

void SyncedFile::dropKept() const
{
    const QString path = recoveryPath();
    if (!QFile::remove(path) && QFileInfo::exists(path)) {
        qCWarning(lcSyncedFile, "Could not remove %s", qUtf8Printable(path));
    }
}

QStringList SyncedFile::removeUnfinishedWrites(const TemporaryCheck &forTarget) const
{
    QStringList removed;
    const auto sweep = [&](const QString &file) {
        const QFileInfo info(file);
        const QString name = info.fileName();
        const QStringList names = PrivateFiles::removeUnfinishedWrites(
            info.absolutePath(), [&](const QString &target) { return forTarget ? forTarget(name, target) : target == name; });
        for (const QString &temporary : names) {
            qCWarning(lcSyncedFile, "Removed %s beside %s, left by a save that never finished",
                      qUtf8Printable(temporary), qUtf8Printable(file));
        }
        removed.append(names);
    };
    sweep(m_path);
    if (const QString written = writtenPath(); written != m_path) {
        sweep(written);
    }
    return removed;
}

QString SyncedFile::keptText(const StoreError &error)
{
    return error.message() + QLatin1Char(' ') +
           (error.isLinkTargetMissing()
                ? QCoreApplication::translate("SyncedFile", "Your changes are kept and saved there once it's back.")
                : QCoreApplication::translate("SyncedFile",
                                              "Your changes are kept and saved there once Pallo can read it."));
}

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
            if (!folder.isEmpty()) {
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
