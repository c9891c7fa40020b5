#include "PalloCore/Common/SyncedFile.h"

#include "PalloCore/Common/Text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcSyncedFile, "com.corvane.Pallo.files")

StoreError SyncedFile::Look::error() const
{
    return standing == Standing::targetMissing ? StoreError::linkTargetMissing(missing)
                                               : StoreError::linkTargetUnusable(missing, problem);
}

struct SyncedFile::Told {
    QMutex mutex;
    // Copies not to merge again as they stand: unreadable ones, and merged ones that could not be
    // moved (told of once).
    QHash<QString, PrivateFiles::FileStamp> handled;
};

SyncedFile::SyncedFile(QString path, Kind kind)
    : m_path(std::move(path)), m_kind(std::move(kind)), m_told(std::make_shared<Told>())
{
}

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

QString SyncedFile::stateFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Pallo");
}

QStringList SyncedFile::recoveryFolders() const
{
    // One folder in the state folder for each folder of Pallo's own (a demo's, a test's are others).
    const QString folder = QFileInfo(m_path).absolutePath();
    const QByteArray key =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return {folder, stateFolder() + QLatin1Char('/') + QString::fromLatin1(key)};
}

QString SyncedFile::recoveryName() const
{
    const QFileInfo info(m_path);
    return info.completeBaseName() + QStringLiteral(".recovery.") + info.suffix();
}

QString SyncedFile::recoveryPath() const
{
    const QStringList folders = recoveryFolders();
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + recoveryName();
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            return path;
        }
    }
    return folders.constFirst() + QLatin1Char('/') + recoveryName();
}

void SyncedFile::keep(const QByteArray &bytes, const QList<std::pair<QString, QByteArray>> &companions) const
{
    const QStringList folders = recoveryFolders();
    std::optional<StoreError> first;
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + recoveryName();
        try {
            PrivateFiles::ensureDirectory(folder);
            // The companions first: the recovery file is what says there is something to take in.
            for (const auto &[name, content] : companions) {
                PrivateFiles::write(folder + QLatin1Char('/') + name, content);
            }
            PrivateFiles::write(path, bytes);
        } catch (const StoreError &error) {
            qCWarning(lcSyncedFile, "Could not keep the unsaved changes in %s: %s", qUtf8Printable(folder),
                      qUtf8Printable(error.message()));
            if (!QFileInfo::exists(path)) {
                // Companions of no recovery file would only mislead.
                removeKept(folder, companions);
            }
            if (!first) {
                first = error;
            }
            continue;
        }
        // What an earlier keep left in another folder is older than this.
        for (const QString &other : folders) {
            if (other != folder) {
                removeKept(other, companions);
            }
        }
        return;
    }
    throw *first;
}

void SyncedFile::removeKept(const QString &folder,
                            const QList<std::pair<QString, QByteArray>> &companions) const
{
    QStringList names{recoveryName()};
    for (const auto &companion : companions) {
        names.append(companion.first);
    }
    for (const QString &name : std::as_const(names)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFile::remove(path) && QFileInfo::exists(path)) {
            qCWarning(lcSyncedFile, "Could not remove %s", qUtf8Printable(path));
        }
    }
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

void SyncedFile::dropKept(const QStringList &companions) const
{
    QList<std::pair<QString, QByteArray>> named;
    for (const QString &name : companions) {
        named.append({name, QByteArray()});
    }
    for (const QString &folder : recoveryFolders()) {
        removeKept(folder, named);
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

QString SyncedFile::unwrittenText(const StoreError &error)
{
    return error.message() + QLatin1Char(' ') +
           QCoreApplication::translate("SyncedFile",
                                       "Your changes are kept and saved once it can be written.");
}

QString SyncedFile::keptText(const StoreError &error)
{
    return error.message() + QLatin1Char(' ') +
           (error.isLinkTargetMissing()
                ? QCoreApplication::translate("SyncedFile", "Your changes are kept and saved there once it's back.")
                : QCoreApplication::translate("SyncedFile",
                                              "Your changes are kept and saved there once Pallo can read it."));
}

bool SyncedFile::isConflictCopyName(const QString &fileName, const QString &ownName)
{
    const QFileInfo own(ownName);
    const QString base = QRegularExpression::escape(own.completeBaseName());
    const QString suffix = own.suffix().isEmpty() ? QString() : QStringLiteral("\\.") + QRegularExpression::escape(own.suffix());
    // One program's form: "<base>.sync-conflict-20261216-120000-ABCDEF1.<suffix>"; two others':
    // "<base> (conflicted copy 2026-12-16 120000).<suffix>", "<base> (Ada's conflicted copy
    // 2026-12-16).<suffix>", maybe numbered " (1)" inside the brackets.
    const QRegularExpression forms(
        QStringLiteral("^%1(?:\\.sync-conflict-\\d{8}-\\d{6}-[A-Za-z0-9]{7}"
                       "| \\((?:[^()/]+['\u2019]s )?conflicted copy \\d{4}-\\d{2}-\\d{2}(?: \\d{6})?(?: \\(\\d+\\))?\\))%2$")
            .arg(base, suffix));
    return forms.match(fileName).hasMatch();
}

QString SyncedFile::copiesFolder() const
{
    return QFileInfo(m_path).dir().filePath(QStringLiteral("merged-conflict-copies"));
}

namespace {

// The conflict copies of the file at `path` in the folder a link there leads to (the synced
// folder), and beside `path` itself; regular files only, by path.
QStringList conflictCopiesOf(const QString &path)
{
    QStringList folders;
    const PrivateFiles::LinkInfo link = PrivateFiles::inspectLink(path);
    if (link.state == PrivateFiles::LinkState::toRegularFile) {
        folders.append(QFileInfo(link.target).absolutePath());
    } else if (link.state != PrivateFiles::LinkState::notALink) {
        return {};
    }
    const QString own = QFileInfo(path).absolutePath();
    if (folders.isEmpty() || QFileInfo(folders.constFirst()).canonicalFilePath() != QFileInfo(own).canonicalFilePath()) {
        folders.append(own);
    }
    const QString name = QFileInfo(link.state == PrivateFiles::LinkState::toRegularFile ? link.target : path).fileName();
    const QString ownName = QFileInfo(path).fileName();
    QStringList copies;
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            if (SyncedFile::isConflictCopyName(entry, ownName) ||
                (name != ownName && SyncedFile::isConflictCopyName(entry, name))) {
                copies.append(dir.filePath(entry));
            }
        }
    }
    return copies;
}

} // namespace

bool SyncedFile::hasConflictCopies() const
{
    const QStringList copies = conflictCopiesOf(m_path);
    QMutexLocker locker(&m_told->mutex);
    return std::any_of(copies.cbegin(), copies.cend(), [this](const QString &copy) {
        const auto told = m_told->handled.constFind(copy);
        return told == m_told->handled.cend() || *told != PrivateFiles::stamp(copy);
    });
}

SyncedFile::CopiesTaken SyncedFile::mergeConflictCopies(qint64 limit, const CopyMerge &merge) const
{
    CopiesTaken taken;
    if (look().isAway()) {
        return taken;
    }
    for (const QString &path : conflictCopiesOf(m_path)) {
        const PrivateFiles::FileStamp stamp = PrivateFiles::stamp(path);
        {
            QMutexLocker locker(&m_told->mutex);
            if (const auto told = m_told->handled.constFind(path); told != m_told->handled.cend() && *told == stamp) {
                continue;
            }
        }
        ConflictCopy copy{path, stamp, {}, 0, {}};
        try {
            copy.bytes = PrivateFiles::readRegularFile(
                path, limit, StoreError(QStringLiteral("%1 is too large.").arg(path)));
            copy.taken = merge(path, copy.bytes);
        } catch (const UserFacingError &error) {
            // Left where it stands, for the user (and the other computers) to see; told of once.
            qCWarning(lcSyncedFile, "Could not merge the conflict copy %s (%s); it is left where it stands",
                      qUtf8Printable(path), qUtf8Printable(error.message()));
            QMutexLocker locker(&m_told->mutex);
            m_told->handled.insert(path, stamp);
            taken.unreadable.append(path);
            continue;
        }
        qCInfo(lcSyncedFile, "Merged the conflict copy %s (%d entries from it)", qUtf8Printable(path), copy.taken);
        taken.merged.append(std::move(copy));
    }
    return taken;
}

void SyncedFile::setCopiesAside(CopiesTaken &taken) const
{
    const QString folder = copiesFolder();
    for (ConflictCopy &copy : taken.merged) {
        const QFileInfo info(copy.path);
        try {
            if (PrivateFiles::stamp(copy.path) != copy.stamp) {
                throw StoreError(QStringLiteral("it changed since it was merged"));
            }
            PrivateFiles::ensureDirectory(folder);
            const QString kept =
                PrivateFiles::unusedPath(folder, info.completeBaseName(), QLatin1Char('.') + info.suffix());
            PrivateFiles::write(kept, copy.bytes);
            if (!QFile::remove(copy.path)) {
                QFile::remove(kept);
                throw StoreError(QStringLiteral("it could not be removed"));
            }
            copy.keptAs = kept;
            qCInfo(lcSyncedFile, "Moved the merged conflict copy %s to %s", qUtf8Printable(copy.path),
                   qUtf8Printable(kept));
        } catch (const StoreError &error) {
            qCWarning(lcSyncedFile, "Could not move the merged conflict copy %s into %s (%s); it stays",
                      qUtf8Printable(copy.path), qUtf8Printable(folder), qUtf8Printable(error.message()));
            QMutexLocker locker(&m_told->mutex);
            m_told->handled.insert(copy.path, copy.stamp);
        }
        copy.bytes.clear();
    }
}

QString SyncedFile::copiesText(const CopiesTaken &taken, const QString &what)
{
    QStringList parts;
    for (const ConflictCopy &copy : taken.merged) {
        const QString name = QFileInfo(copy.path).fileName();
        QString text = copy.taken > 0
                           ? QCoreApplication::translate("SyncedFile",
                                                         "A sync program left a conflict copy of %1, %2: %n entries "
                                                         "from it were merged with yours.",
                                                         nullptr, copy.taken)
                                 .arg(what, name)
                           : QCoreApplication::translate("SyncedFile",
                                                         "A sync program left a conflict copy of %1, %2: everything "
                                                         "in it was there already.")
                                 .arg(what, name);
        if (!copy.keptAs.isEmpty()) {
            text += QLatin1Char(' ') + QCoreApplication::translate("SyncedFile", "The copy is kept in %1.")
                                           .arg(QDir::toNativeSeparators(QFileInfo(copy.keptAs).absolutePath()));
        }
        parts.append(text);
    }
    for (const QString &copy : taken.unreadable) {
        parts.append(QCoreApplication::translate("SyncedFile", "A sync program left a conflict copy of %1 that "
                                                               "Pallo can't read; it is left as it is: %2.")
                         .arg(what, QDir::toNativeSeparators(copy)));
    }
    return parts.join(QLatin1Char(' '));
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
