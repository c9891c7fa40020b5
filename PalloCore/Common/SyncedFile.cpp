#include "PalloCore/Common/SyncedFile.h"

#include "PalloCore/Common/Text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSyncedFile, "com.corvane.Pallo.files")

StoreError SyncedFile::Look::error() const
{
    return standing == Standing::targetMissing ? StoreError::linkTargetMissing(missing)
                                               : StoreError::linkTargetUnusable(missing, problem, verdict == Verdict::newer);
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

namespace {

// The names sync programs give the version of a file "<base>.<suffix>" they could not reconcile:
// what follows the base (before the suffix), or for a few what follows the whole name.
struct ConflictCopyForm {
    const char *program;
    bool afterWholeName;
    const char *pattern;
};
constexpr ConflictCopyForm kConflictCopyForms[] = {
    // "<base>.sync-conflict-20261216-120000-ABCDEF1.<suffix>"; before 0.14, without the device.
    {"Syncthing", false, R"(\.sync-conflict-\d{8}-\d{6}(?:-[A-Za-z0-9]{7})?)"},
    // "<base> (conflicted copy 2026-12-16).<suffix>",
    // "<base> (Ada's conflicted copy 2026-12-16 (1)).<suffix>"
    {"Dropbox", false, R"( \((?:[^()/]+['’]s )?conflicted copy \d{4}-\d{2}-\d{2}(?: \(\d+\))?\))"},
    {"Dropbox, selective sync", false, R"( \(Selective Sync Conflict(?: \d+)?\))"},
    // "<base> (conflicted copy 2026-12-16 120000).<suffix>", maybe with the user's name
    {"Nextcloud, ownCloud", false, R"( \(conflicted copy(?: [^()/]+)? \d{4}-\d{2}-\d{2} \d{6}\))"},
    // "<base>_conflict-20261217-101010.<suffix>"
    {"Nextcloud, ownCloud (older)", false, R"(_conflict-\d{8}-\d{6})"},
    // "<base> (SFConflict grace@example.com 2026-12-17-10-10-10).<suffix>"
    {"Seafile", false, R"( \(SFConflict [^()/]+ \d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\))"},
    // "<base>.Conflict.<suffix>", "<base>.Conflict1.<suffix>"
    {"Resilio Sync", false, R"(\.Conflict(?: ?\d+)?)"},
    // "<base> [conflicted].<suffix>", "<base> [conflicted 2].<suffix>"
    {"pCloud", false, R"( \[conflicted(?: \d+)?\])"},
    // "<base>.conflict1.<suffix>" (Google Drive, OneDrive and others through rclone bisync)
    {"rclone bisync", false, R"(\.conflict\d+)"},
    // "<base>.<suffix>..path1" (rclone bisync before 1.66)
    {"rclone bisync (older)", true, R"(\.\.path[12])"},
    // "<base>-laptop-safeBackup-0001.<suffix>" (OneDrive)
    {"onedrive", false, R"(-[^/]+-safeBackup-\d{4})"},
    // "<base> (conflict on laptop 2026-12-17).<suffix>"
    {"Unison", false, R"( \([Cc]onflict on [^()/]+\))"},
    // "<base>-DESKTOP-4F2K9QX.<suffix>", "<base>-DESKTOP-4F2K9QX-1.<suffix>": the version it keeps
    // beside the file takes the Windows computer's name (upper case, at most 15 letters, digits
    // and hyphens, one letter at least, so that "<base>-old" or "<base>-2" are not copies).
    {"OneDrive for Windows", false, R"(-(?=[A-Z0-9-]*[A-Z])[A-Z0-9][A-Z0-9-]{0,14}(?:-\d+)?)"},
    // Insync leaves no copy under a name of its own: it asks which version to keep (its
    // Conflicts tab), or keeps the one its settings choose.
};

// A copy renamed aside while it is merged: ".<the file's name>.pallo-merging-XXXXXX". One left by
// a Pallo that ended meanwhile is a conflict copy still to merge.
constexpr auto kAsideInfix = ".pallo-merging-";

bool isAsideName(const QString &fileName, const QString &ownName)
{
    const QString prefix = QLatin1Char('.') + ownName + QLatin1String(kAsideInfix);
    if (!fileName.startsWith(prefix) || fileName.size() != prefix.size() + 6) {
        return false;
    }
    return std::all_of(fileName.cbegin() + prefix.size(), fileName.cend(),
                       [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
}

} // namespace

bool SyncedFile::isConflictCopyName(const QString &fileName, const QString &ownName)
{
    const QFileInfo own(ownName);
    if (!fileName.startsWith(own.completeBaseName())) {
        return false;
    }
    // Made once for each name a thread asks about (a folder's listing asks for every entry).
    thread_local QHash<QString, QRegularExpression> made;
    auto forms = made.constFind(ownName);
    if (forms == made.cend()) {
        const QString base = QRegularExpression::escape(own.completeBaseName());
        const QString suffix = own.suffix().isEmpty()
                                   ? QString()
                                   : QStringLiteral("\\.") + QRegularExpression::escape(own.suffix());
        QStringList afterBase;
        QStringList afterName;
        for (const ConflictCopyForm &form : kConflictCopyForms) {
            (form.afterWholeName ? afterName : afterBase).append(QString::fromUtf8(form.pattern));
        }
        forms = made.insert(ownName, QRegularExpression(QStringLiteral("^(?:%1(?:%2)%3|%1%3(?:%4))$")
                                                            .arg(base, afterBase.join(QLatin1Char('|')),
                                                                 suffix, afterName.join(QLatin1Char('|')))));
    }
    return forms->match(fileName).hasMatch();
}

QString SyncedFile::copiesFolder() const
{
    return QFileInfo(m_path).dir().filePath(QStringLiteral("merged-conflict-copies"));
}

QString SyncedFile::toldCopiesPath() const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".copies-told.") + info.suffix());
}

namespace {

// What stands under a name, the name itself looked at (a link is not followed).
PrivateFiles::FileStamp entryStamp(const QByteArray &native)
{
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        return {};
    }
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

struct FoundCopy {
    QString path;      // for the user (and the store)
    QByteArray native; // for the system: a name need not be valid UTF-8
    bool link = false;
};

// The conflict copies of the file at `path` in the folder a link there leads to (the synced
// folder), and beside `path` itself: every name of their forms, read as the bytes they are.
QList<FoundCopy> conflictCopiesOf(const QString &path)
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
    QList<FoundCopy> copies;
    for (const QString &folder : std::as_const(folders)) {
        const QByteArray nativeFolder = QFile::encodeName(folder);
        DIR *dir = ::opendir(nativeFolder.constData());
        if (dir == nullptr) {
            continue;
        }
        QList<FoundCopy> here;
        while (const struct dirent *entry = ::readdir(dir)) {
            const QByteArray raw(entry->d_name);
            if (raw == "." || raw == "..") {
                continue;
            }
            // A name that is not valid UTF-8 is matched as it shows (U+FFFD in its place), and
            // reached by its bytes.
            const QString entryName = QString::fromUtf8(raw);
            if (!SyncedFile::isConflictCopyName(entryName, ownName) && !isAsideName(entryName, ownName) &&
                (name == ownName ||
                 (!SyncedFile::isConflictCopyName(entryName, name) && !isAsideName(entryName, name)))) {
                continue;
            }
            FoundCopy copy{QDir(folder).filePath(entryName), nativeFolder + '/' + raw, false};
            struct stat status {};
            if (::lstat(copy.native.constData(), &status) != 0 ||
                !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
                continue;
            }
            copy.link = S_ISLNK(status.st_mode);
            here.append(std::move(copy));
        }
        ::closedir(dir);
        std::sort(here.begin(), here.end(),
                  [](const FoundCopy &a, const FoundCopy &b) { return a.native < b.native; });
        copies.append(here);
    }
    return copies;
}

// A copy's own file is at most a few times the size of the file itself (a version of the same
// file), and never less than this, whatever the file holds now.
constexpr qint64 kCopyFloor = qint64(32) * 1024 * 1024;
constexpr qint64 kCopyFactor = 4;
// What is read of a copy to judge it before it is read whole.
constexpr qint64 kHeadBytes = 4096;

// Why the copy open as `fd` (a regular file of `size` bytes) is no file of the store's: too
// large, or not beginning as a JSON object does (Pallo's three files are). Empty when it may be.
QString judgeHead(int fd, qint64 size, qint64 limit)
{
    if (size > limit) {
        return QStringLiteral("it is larger (%1 bytes) than a copy of the file can be (%2)")
            .arg(size)
            .arg(limit);
    }
    char head[kHeadBytes];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0) {
        return QString::fromLocal8Bit(::strerror(errno));
    }
    qsizetype at = 0;
    if (got >= 3 && QByteArrayView(head, 3) == "\xEF\xBB\xBF") {
        at = 3;
    }
    while (at < got && (head[at] == ' ' || head[at] == '\n' || head[at] == '\r' || head[at] == '\t')) {
        ++at;
    }
    if (at == got || head[at] != '{') {
        return QStringLiteral("it does not begin as one of Pallo's files");
    }
    return {};
}

QString randomLetters()
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < 6; ++i) {
        text.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]));
    }
    return text;
}

// `name` made short enough that a file of that name can still be written (write()'s temporary
// beside it is longer by a little); cut at a character, its extension kept.
QString writableName(const QString &name)
{
    constexpr qsizetype kMost = NAME_MAX - 32;
    if (name.toUtf8().size() <= kMost) {
        return name;
    }
    const QFileInfo info(name);
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString base = info.completeBaseName();
    while (!base.isEmpty() && (base + QStringLiteral("…") + extension).toUtf8().size() > kMost) {
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return base + QStringLiteral("…") + extension;
}

} // namespace

// The copies not to merge again as they stand (unreadable ones, links, and merged ones that stayed
// where they stood), by native path with their stamp: kept in Pallo's own note (toldCopiesPath())
// across starts. And the copies set aside while Pallo runs, by their bytes' hash.
struct SyncedFile::Told {
    QMutex mutex;
    bool loaded = false;
    QHash<QByteArray, PrivateFiles::FileStamp> handled;
    QHash<QByteArray, QString> kept;
    bool changed = false;

    void load(const QString &note)
    {
        if (std::exchange(loaded, true) || !QFileInfo::exists(note)) {
            return;
        }
        try {
            const QJsonArray entries = QJsonDocument::fromJson(PrivateFiles::readRegularFile(
                                                                   note, qint64(4) * 1024 * 1024,
                                                                   StoreError(QStringLiteral("too large"))))
                                           .array();
            for (const QJsonValue &value : entries) {
                const QJsonObject entry = value.toObject();
                handled.insert(
                    QByteArray::fromBase64(entry.value(QLatin1String("path")).toString().toLatin1()),
                    {entry.value(QLatin1String("device")).toString().toULongLong(),
                     entry.value(QLatin1String("inode")).toString().toULongLong(),
                     entry.value(QLatin1String("size")).toString().toLongLong(),
                     entry.value(QLatin1String("modified")).toString().toLongLong(),
                     entry.value(QLatin1String("changed")).toString().toLongLong()});
            }
        } catch (const StoreError &error) {
            qCWarning(lcSyncedFile, "Could not read %s (%s); its copies are told of again",
                      qUtf8Printable(note), qUtf8Printable(error.message()));
        }
    }
    // Remembers `native` as it stands now (noted down by save()).
    void remember(const QByteArray &native, const PrivateFiles::FileStamp &stamp)
    {
        handled.insert(native, stamp);
        changed = true;
    }
    // Notes down what is remembered of the copies still there, when that changed.
    void save(const QString &note)
    {
        if (!std::exchange(changed, false)) {
            return;
        }
        QJsonArray entries;
        for (auto it = handled.begin(); it != handled.end();) {
            if (!entryStamp(it.key()).exists()) {
                it = handled.erase(it);
                continue;
            }
            entries.append(QJsonObject{{QLatin1String("path"), QString::fromLatin1(it.key().toBase64())},
                                       {QLatin1String("device"), QString::number(it->device)},
                                       {QLatin1String("inode"), QString::number(it->inode)},
                                       {QLatin1String("size"), QString::number(it->size)},
                                       {QLatin1String("modified"), QString::number(it->modifiedNs)},
                                       {QLatin1String("changed"), QString::number(it->changedNs)}});
            ++it;
        }
        try {
            PrivateFiles::write(note, QJsonDocument(entries).toJson(QJsonDocument::Compact));
        } catch (const StoreError &error) {
            qCWarning(lcSyncedFile, "Could not note the conflict copies told of: %s",
                      qUtf8Printable(error.message()));
        }
    }
    bool isHandled(const QByteArray &native, const PrivateFiles::FileStamp &stamp) const
    {
        const auto told = handled.constFind(native);
        return told != handled.cend() && *told == stamp;
    }
};

// Copies renamed aside for their merge and not settled yet: put back under their own names.
struct SyncedFile::Asides {
    QList<std::pair<QByteArray, QByteArray>> pending; // aside, where it stood
    ~Asides()
    {
        for (const auto &[aside, native] : std::as_const(pending)) {
            try {
                PrivateFiles::renameWithoutReplacing(aside, native);
            } catch (const StoreError &error) {
                // Another copy took the name meanwhile: this one is merged under its name aside.
                qCWarning(lcSyncedFile, "Could not put the conflict copy %s back (%s); it stays as %s",
                          native.constData(), qUtf8Printable(error.message()), aside.constData());
            }
        }
    }
    void settle(const QByteArray &aside)
    {
        pending.removeIf([&](const auto &entry) { return entry.first == aside; });
    }
};

SyncedFile::SyncedFile(QString path, Kind kind)
    : m_path(std::move(path)), m_kind(std::move(kind)), m_told(std::make_shared<Told>())
{
}

bool SyncedFile::hasConflictCopies() const
{
    const QList<FoundCopy> copies = conflictCopiesOf(m_path);
    QMutexLocker locker(&m_told->mutex);
    m_told->load(toldCopiesPath());
    return std::any_of(copies.cbegin(), copies.cend(), [this](const FoundCopy &copy) {
        return !m_told->isHandled(copy.native, entryStamp(copy.native));
    });
}

SyncedFile::CopiesTaken SyncedFile::mergeConflictCopies(qint64 limit, const CopyMerge &merge) const
{
    CopiesTaken taken;
    taken.asides = std::make_shared<Asides>();
    if (look().isAway()) {
        return taken;
    }
    const PrivateFiles::FileStamp own = PrivateFiles::stamp(m_path);
    const qint64 copyLimit =
        std::min(limit, std::max(kCopyFloor, kCopyFactor * std::max<qint64>(own.size, 0)));
    const QString note = toldCopiesPath();
    const auto tell = [&](QStringList &list, const FoundCopy &found, const QByteArray &native) {
        QMutexLocker locker(&m_told->mutex);
        m_told->remember(native, entryStamp(native));
        list.append(found.path);
    };
    for (const FoundCopy &found : conflictCopiesOf(m_path)) {
        {
            QMutexLocker locker(&m_told->mutex);
            m_told->load(note);
            if (m_told->isHandled(found.native, entryStamp(found.native))) {
                continue;
            }
        }
        if (found.link) {
            // Named like a copy, leading anywhere (another user's file, a file outside the
            // folder): never followed.
            qCWarning(lcSyncedFile,
                      "%s is named like a conflict copy but is a symbolic link; it is left alone",
                      qUtf8Printable(found.path));
            tell(taken.links, found, found.native);
            continue;
        }
        // Judged by its size and first bytes where it stands, before anything else.
        QString problem;
        {
            const int fd = ::open(found.native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat status {};
            if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
                if (fd >= 0) {
                    ::close(fd);
                }
                continue; // gone, or changed into something else: looked at again next time
            }
            problem = judgeHead(fd, qint64(status.st_size), copyLimit);
            ::close(fd);
        }
        if (!problem.isEmpty()) {
            qCWarning(lcSyncedFile, "Could not merge the conflict copy %s (%s); it is left where it stands",
                      qUtf8Printable(found.path), qUtf8Printable(problem));
            tell(taken.unreadable, found, found.native);
            continue;
        }
        // Taken off its name before it is read: a newer version renamed there meanwhile is another
        // copy, never removed unread.
        const QFileInfo where(QFile::decodeName(found.native));
        const PrivateFiles::LinkInfo linked = PrivateFiles::inspectLink(m_path);
        const QString ownName =
            QFileInfo(linked.state == PrivateFiles::LinkState::toRegularFile ? linked.target : m_path)
                .fileName();
        QByteArray aside = found.native;
        if (!isAsideName(where.fileName(), ownName) &&
            !isAsideName(where.fileName(), QFileInfo(m_path).fileName())) {
            for (int attempt = 0;; ++attempt) {
                aside = found.native.left(found.native.lastIndexOf('/') + 1) +
                        QFile::encodeName(QLatin1Char('.') + ownName + QLatin1String(kAsideInfix) +
                                          randomLetters());
                try {
                    PrivateFiles::renameWithoutReplacing(found.native, aside);
                    break;
                } catch (const StoreError &error) {
                    if (attempt < 8 && entryStamp(found.native).exists() && !entryStamp(aside).exists()) {
                        continue;
                    }
                    qCWarning(lcSyncedFile, "Could not take the conflict copy %s aside to merge it (%s)",
                              qUtf8Printable(found.path), qUtf8Printable(error.message()));
                    aside.clear();
                    break;
                }
            }
            if (aside.isEmpty()) {
                continue;
            }
            taken.asides->pending.append({aside, found.native});
        }
        const QString asidePath = QFile::decodeName(aside);
        ConflictCopy copy{found.path, {}, {}, 0, 0, {}, false, found.native, aside};
        try {
            copy.bytes = PrivateFiles::readRegularFile(
                asidePath, copyLimit, StoreError(QStringLiteral("%1 is too large.").arg(found.path)),
                PrivateFiles::Links::refuse);
            copy.stamp = entryStamp(aside);
            const CopyMerged merged = merge(found.path, copy.bytes);
            copy.taken = merged.taken;
            copy.unread = merged.unread;
        } catch (const UserFacingError &error) {
            // Put back where it stood, for the user (and the other computers) to see; told of once.
            qCWarning(lcSyncedFile, "Could not merge the conflict copy %s (%s); it is left where it stands",
                      qUtf8Printable(found.path), qUtf8Printable(error.message()));
            QByteArray back = found.native;
            if (aside != found.native) {
                try {
                    PrivateFiles::renameWithoutReplacing(aside, found.native);
                } catch (const StoreError &) {
                    back = aside; // a newer copy took the name: this one stays aside
                }
                taken.asides->settle(aside);
            }
            tell(taken.unreadable, found, back);
            continue;
        }
        qCInfo(lcSyncedFile, "Merged the conflict copy %s (%d entries from it)", qUtf8Printable(found.path),
               copy.taken);
        taken.merged.append(std::move(copy));
    }
    QMutexLocker locker(&m_told->mutex);
    m_told->save(note);
    return taken;
}

void SyncedFile::setCopiesAside(CopiesTaken &taken) const
{
    const QString folder = copiesFolder();
    const QString note = toldCopiesPath();
    QString folderProblem;
    bool folderReady = false;
    const auto putBack = [&](ConflictCopy &copy, const QString &why) {
        QByteArray at = copy.aside;
        if (copy.aside != copy.native) {
            try {
                PrivateFiles::renameWithoutReplacing(copy.aside, copy.native);
                at = copy.native;
            } catch (const StoreError &) {
                // A newer copy took the name meanwhile: this one stays aside, merged as it stands.
            }
        }
        if (taken.asides) {
            taken.asides->settle(copy.aside);
        }
        qCWarning(lcSyncedFile, "The merged conflict copy %s stays where it stood (%s)",
                  qUtf8Printable(copy.path), qUtf8Printable(why));
        QMutexLocker locker(&m_told->mutex);
        m_told->remember(at, entryStamp(at));
    };
    for (ConflictCopy &copy : taken.merged) {
        if (copy.unread > 0) {
            putBack(copy, QStringLiteral("%1 entries in it can't be read").arg(copy.unread));
            copy.bytes.clear();
            continue;
        }
        const QByteArray hash = QCryptographicHash::hash(copy.bytes, QCryptographicHash::Sha256);
        try {
            if (entryStamp(copy.aside) != copy.stamp) {
                throw StoreError(QStringLiteral("it changed since it was merged"));
            }
            QString kept;
            {
                QMutexLocker locker(&m_told->mutex);
                kept = m_told->kept.value(hash);
            }
            if (!kept.isEmpty() && QFileInfo::exists(kept)) {
                // The same bytes came before (a copy that comes and goes): kept once.
                copy.repeated = true;
            } else {
                if (!folderReady && folderProblem.isEmpty()) {
                    try {
                        PrivateFiles::ensureDirectory(QFileInfo(m_path).absolutePath());
                        PrivateFiles::ensurePrivateFolder(folder);
                        folderReady = true;
                    } catch (const StoreError &error) {
                        folderProblem = error.message();
                    }
                }
                if (!folderReady) {
                    throw StoreError(folderProblem);
                }
                const QFileInfo info(writableName(QFileInfo(copy.path).fileName()));
                kept = PrivateFiles::unusedPath(folder, info.completeBaseName(),
                                                info.suffix().isEmpty() ? QString()
                                                                        : QLatin1Char('.') + info.suffix());
                PrivateFiles::write(kept, copy.bytes);
                QMutexLocker locker(&m_told->mutex);
                m_told->kept.insert(hash, kept);
            }
            // Exactly what was read goes: the copy under its name aside, which nobody else uses.
            if (::unlink(copy.aside.constData()) != 0) {
                const int error = errno;
                if (!copy.repeated) {
                    QFile::remove(kept);
                }
                throw PrivateFiles::systemError(QStringLiteral("remove"), QFile::decodeName(copy.aside),
                                                error);
            }
            if (taken.asides) {
                taken.asides->settle(copy.aside);
            }
            copy.keptAs = kept;
            taken.keptIn = folder;
            qCInfo(lcSyncedFile, "Moved the merged conflict copy %s to %s", qUtf8Printable(copy.path),
                   qUtf8Printable(kept));
        } catch (const StoreError &error) {
            taken.notKept = error.message();
            putBack(copy, error.message());
        }
        copy.bytes.clear();
    }
    QMutexLocker locker(&m_told->mutex);
    m_told->save(note);
}

QString SyncedFile::copiesText(const CopiesTaken &taken, const QString &what)
{
    QStringList parts;
    // Names, a few of them: a long list helps no one.
    const auto names = [](const QStringList &paths) {
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), 3); ++i) {
            shown.append(QFileInfo(paths.at(i)).fileName());
        }
        QString text = shown.join(QStringLiteral(", "));
        if (paths.size() > 3) {
            text += QStringLiteral(" …");
        }
        return text;
    };
    const auto folderOf = [](const QString &path) {
        return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    };
    QList<const ConflictCopy *> kept;
    QList<const ConflictCopy *> stayed;
    QList<const ConflictCopy *> partly;
    for (const ConflictCopy &copy : taken.merged) {
        if (copy.unread > 0) {
            partly.append(&copy);
        } else if (copy.keptAs.isEmpty()) {
            stayed.append(&copy);
        } else if (!copy.repeated || copy.taken > 0) {
            kept.append(&copy);
        }
    }
    if (kept.size() == 1) {
        const ConflictCopy &copy = *kept.constFirst();
        const QString name = QFileInfo(copy.path).fileName();
        const QString folder = QDir::toNativeSeparators(QFileInfo(copy.keptAs).absolutePath());
        parts.append(copy.taken > 0
                         ? QCoreApplication::translate("SyncedFile",
                                                       "A sync program left a conflict copy of %1, %2: %n "
                                                       "entries from it were merged with yours, and the "
                                                       "copy is kept in %3.",
                                                       nullptr, copy.taken)
                               .arg(what, name, folder)
                         : QCoreApplication::translate("SyncedFile",
                                                       "A sync program left a conflict copy of %1, %2: "
                                                       "everything in it was there already, and the copy "
                                                       "is kept in %3.")
                               .arg(what, name, folder));
    } else if (kept.size() > 1) {
        parts.append(
            QCoreApplication::translate("SyncedFile",
                                        "A sync program left %n conflict copies of %1: what they hold is "
                                        "merged with yours, and they are kept in %2.",
                                        nullptr, int(kept.size()))
                .arg(what, QDir::toNativeSeparators(taken.keptIn)));
    }
    if (!stayed.isEmpty()) {
        QStringList paths;
        for (const ConflictCopy *copy : std::as_const(stayed)) {
            paths.append(copy->path);
        }
        parts.append(
            QCoreApplication::translate("SyncedFile",
                                        "%n conflict copies of %1 were merged with yours but stay where "
                                        "they are, in %2 (%3): %4",
                                        nullptr, int(stayed.size()))
                .arg(what, folderOf(paths.constFirst()), names(paths), taken.notKept));
    }
    if (!partly.isEmpty()) {
        QStringList paths;
        for (const ConflictCopy *copy : std::as_const(partly)) {
            paths.append(copy->path);
        }
        parts.append(
            QCoreApplication::translate("SyncedFile",
                                        "Some entries in %n conflict copies of %1 can't be read: the rest is "
                                        "merged with yours, and the copies are left where they are, in %2 "
                                        "(%3).",
                                        nullptr, int(partly.size()))
                .arg(what, folderOf(paths.constFirst()), names(paths)));
    }
    if (!taken.unreadable.isEmpty()) {
        parts.append(
            QCoreApplication::translate("SyncedFile",
                                        "A sync program left %n conflict copies of %1 that Pallo can't read; "
                                        "they are left as they are, in %2 (%3).",
                                        nullptr, int(taken.unreadable.size()))
                .arg(what, folderOf(taken.unreadable.constFirst()), names(taken.unreadable)));
    }
    if (!taken.links.isEmpty()) {
        parts.append(
            QCoreApplication::translate("SyncedFile",
                                        "%n symbolic links named like conflict copies of %1 are left alone, "
                                        "in %2 (%3).",
                                        nullptr, int(taken.links.size()))
                .arg(what, folderOf(taken.links.constFirst()), names(taken.links)));
    }
    return parts.join(QLatin1Char(' '));
}
