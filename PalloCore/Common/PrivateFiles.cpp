#include "PalloCore/Common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFiles, "com.corvane.Pallo.files")

namespace PrivateFiles {
namespace {

constexpr mode_t kFolderMode = 0700;

// Closes `fd` on scope exit unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor over: it is no longer closed here.
    void release() { m_fd = -1; }
    // Closes now and reports close's own failure (a delayed write error on some file systems).
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The folder itself is ours: group and others lose access, the owner keeps what it had.
void tighten(const QByteArray &path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) != 0) {
        ::chmod(path.constData(), status.st_mode & 0700);
    }
}

} // namespace

StoreError systemError(const QString &what, const QString &path, int error)
{
    return StoreError(QStringLiteral("Could not %1 %2: %3").arg(what, path, qt_error_string(error)));
}

void ensureDirectory(const QString &directory)
{
    const QString absolute = QDir::cleanPath(QDir(directory).absolutePath());
    const QFileInfo info(absolute);
    if (info.isSymLink()) {
        return;
    }
    if (info.exists()) {
        tighten(QFile::encodeName(absolute));
        return;
    }
    // One component at a time: QDir::mkpath would create missing parents 0777 less the umask.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), kFolderMode) == 0) {
            ::chmod(native.constData(), kFolderMode); // the umask may have taken bits away
        } else if (errno != EEXIST) {
            throw systemError(QStringLiteral("create the folder"), path, errno);
        }
    }
}

void ensurePrivateFolder(const QString &folder)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    if (::mkdir(native.constData(), kFolderMode) == 0) {
        ::chmod(native.constData(), kFolderMode); // the umask may have taken bits away
    } else if (errno != EEXIST) {
        throw systemError(QStringLiteral("create the folder"), folder, errno);
    }
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        throw systemError(QStringLiteral("create the folder"), folder, errno);
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        throw StoreError(QStringLiteral("%1 is not a folder of Pallo's own (%2).")
                             .arg(folder, S_ISLNK(status.st_mode) ? QStringLiteral("a symbolic link")
                                                                  : QStringLiteral("something else")));
    }
    tighten(native);
}

void renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag (some network and FUSE ones): a link made at `to` fails
        // when something stands there, and the old name goes once the new one holds the file.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return;
        }
        error = errno;
        if (error == EPERM || error == EXDEV || error == ENOTSUP) {
            struct stat status {};
            if (::lstat(to.constData(), &status) == 0) {
                error = EEXIST;
            } else if (::rename(from.constData(), to.constData()) == 0) {
                return;
            } else {
                error = errno;
            }
        }
    }
    throw systemError(QStringLiteral("rename"), QFile::decodeName(from), error);
}

namespace {

// Nanoseconds since the epoch of a stat time.
qint64 nanoseconds(const struct timespec &time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; }

FileStamp stampOf(const struct stat &status)
{
    return FileStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

// `target` of a link in the folder `folder`, made absolute.
QString absoluteTarget(const QString &folder, const QString &target)
{
    return QDir::cleanPath(QDir::isAbsolutePath(target) ? target : folder + QLatin1Char('/') + target);
}

} // namespace

LinkInfo inspectLink(const QString &path)
{
    LinkInfo info;
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    struct stat status {};
    if (::lstat(QFile::encodeName(at).constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return info;
    }
    // Follows the links of the last component hop by hop, so that a missing target is still named.
    // (Links among its folders are followed by the system.)
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(at);
        if (::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), std::size_t(target.size()));
        if (length < 0) {
            break;
        }
        target.truncate(qsizetype(length));
        at = absoluteTarget(QFileInfo(at).absolutePath(), QFile::decodeName(target));
    }
    info.target = at;
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        info.state = S_ISREG(status.st_mode) ? LinkState::toRegularFile : LinkState::toSomethingElse;
        return info;
    }
    if (errno == ELOOP) {
        info.state = LinkState::toSomethingElse;
        return info;
    }
    // Not there, or not reachable (a network or FUSE folder gone: ENOTCONN, ESTALE, EIO …).
    info.state = LinkState::targetMissing;
    const auto isFolder = [](const QString &folder) {
        struct stat folderStatus {};
        return ::stat(QFile::encodeName(folder).constData(), &folderStatus) == 0 && S_ISDIR(folderStatus.st_mode);
    };
    const QString folder = QFileInfo(at).absolutePath();
    info.missing = isFolder(folder) ? at : folder;
    QString existing = folder;
    while (!isFolder(existing) && existing != QLatin1String("/")) {
        existing = QFileInfo(existing).absolutePath();
    }
    info.existingFolder = existing;
    return info;
}

FileStamp stamp(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    return stampOf(status);
}

QString writtenPath(const QString &path, const OwnFileCheck &isOwnFile)
{
    const QFileInfo info(path);
    if (!info.isSymLink() || !isOwnFile) {
        return path;
    }
    // The final target, every link on the way resolved; empty for a dangling link.
    const QString target = info.canonicalFilePath();
    struct stat status {};
    if (target.isEmpty() || ::lstat(QFile::encodeName(target).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode) || !isOwnFile(target)) {
        return path;
    }
    return target;
}

bool isReadOnlyFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return (status.st_mode & S_IWUSR) == 0 || ::access(native.constData(), W_OK) != 0;
}

FileStamp write(const QString &path, const QByteArray &bytes, const OwnFileCheck &isOwnFile,
                const OtherLinkRefusal &refuseOtherLink)
{
    if (const LinkInfo link = inspectLink(path); link.state == LinkState::targetMissing) {
        // The data lives where the link points, in a folder that is gone for now: a file put in
        // place of the link would split it in two.
        qCWarning(lcFiles, "%s is a symbolic link to %s, which isn't there: not written", qUtf8Printable(path),
                  qUtf8Printable(link.target));
        throw StoreError::linkTargetMissing(link.missing);
    }
    const QString written = writtenPath(path, isOwnFile);
    if (written == path) {
        // A symbolic link at `path` that is not to one of the writer's own files is replaced by the
        // file, never written through: whatever it points to (another user file, a file outside
        // the folder) stays as it was.
        if (const QFileInfo info(path); info.isSymLink()) {
            if (refuseOtherLink) {
                const QString target = info.canonicalFilePath();
                qCWarning(lcFiles, "%s is a symbolic link to %s, which isn't one of Pallo's files now: not written",
                          qUtf8Printable(path), qUtf8Printable(target.isEmpty() ? info.symLinkTarget() : target));
                throw refuseOtherLink(target.isEmpty() ? info.absoluteFilePath() : target);
            }
            qCWarning(lcFiles, "%s is a symbolic link to %s: saving replaces the link with a file of its own",
                      qUtf8Printable(path), qUtf8Printable(info.symLinkTarget()));
        }
    }
    if (isReadOnlyFile(written)) {
        throw StoreError(QStringLiteral("Could not write %1: the file is read-only.").arg(written));
    }
    const QFileInfo writtenInfo(written);
    const QByteArray native = QFile::encodeName(written);
    QByteArray temporary;
    int fd = -1;
    // The temporary is locked (flock) from its creation to its rename: a sweep in another process
    // (a second Pallo starting, another computer's through a synced folder) leaves a locked
    // temporary alone, and a killed writer's lock goes with it. A sweep can still take the file in
    // the instant between its creation and flock: then it is made again, a few times over, since a
    // sweep that keeps running (a busy machine, a sync program) can win that instant more than once.
    // Its name is one of this Pallo's own (ownTemporaryName()): a sweep takes no one else's file.
    constexpr int kAttempts = 16;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = QFile::encodeName(writtenInfo.absolutePath() + QLatin1Char('/') +
                                      ownTemporaryName(writtenInfo.fileName()));
        fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST && attempt < kAttempts - 1) {
                continue;
            }
            throw systemError(QStringLiteral("write"), written, errno);
        }
        struct stat made {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &made) == 0 &&
            ::lstat(temporary.constData(), &named) == 0 && made.st_ino == named.st_ino &&
            made.st_dev == named.st_dev) {
            break;
        }
        const int error = errno;
        ::close(fd);
        fd = -1;
        if (attempt == kAttempts - 1) {
            throw systemError(QStringLiteral("write"), written, error == 0 ? ENOENT : error);
        }
    }
    FileDescriptor file(fd);
    const auto fail = [&](int error) {
        ::unlink(temporary.constData());
        return systemError(QStringLiteral("write"), written, error);
    };
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, bytes.constData(), bytes.size()) || ::fdatasync(fd) != 0) {
        const int error = errno;
        throw fail(error);
    }
    // Renamed while still locked (see above), closed afterwards: its bytes are on the disk already.
    if (::rename(temporary.constData(), native.constData()) != 0) {
        const int error = errno;
        throw fail(error);
    }
    // The stamp of the file as renamed (a rename changes its change time), taken from the file
    // itself: another writer's may stand at the path a moment later.
    struct stat status {};
    const bool looked = ::fstat(fd, &status) == 0;
    if (file.close() != 0) {
        qCWarning(lcFiles, "Closing %s after its save failed: %s", qUtf8Printable(written), ::strerror(errno));
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(writtenInfo.absolutePath());
    if (const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    // No stamp when it could not be taken: the next look reads the file.
    return looked ? stampOf(status) : FileStamp{};
}

QStringList removeUnfinishedWrites(const QString &directory,
                                   const std::function<bool(const QString &target)> &forTarget)
{
    const QDir folder(directory);
    QStringList removed;
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const std::optional<QString> target = temporaryTarget(name);
        if (!target || !isOwnTemporary(name) || !forTarget(*target)) {
            continue;
        }
        // write() made it 0600, owned by this user; a file the user made or changed is not ours.
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0600) {
            continue;
        }
        // A write under way holds its temporary's lock until the rename: only a temporary nobody
        // holds is one whose writer is gone. The lock is kept while it is removed.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        FileDescriptor held(fd);
        struct stat opened {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || opened.st_ino != status.st_ino ||
            opened.st_dev != status.st_dev) {
            continue;
        }
        if (::unlink(native.constData()) == 0) {
            removed.append(name);
        }
    }
    return removed;
}

QString unusedPath(const QString &directory, const QString &base, const QString &extension)
{
    const QDir folder(directory);
    QString candidate = folder.filePath(base + extension);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = folder.filePath(QStringLiteral("%1-%2%3").arg(base).arg(n).arg(extension));
    }
    return candidate;
}

QString setAside(const QString &path, const QByteArray &bytes, Aside how, const QString &base,
                 const QString &extension, const QByteArray &fresh)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        const QFileInfo targetInfo(target);
        if (target.isEmpty() || targetInfo.fileName() != info.fileName()) {
            return QString();
        }
        const QString aside = unusedPath(targetInfo.absolutePath(), base, extension);
        write(aside, bytes);
        write(target, fresh);
        return aside;
    }
    const QString aside = unusedPath(info.absolutePath(), base, extension);
    if (how == Aside::copy) {
        write(aside, bytes);
    } else if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        throw systemError(QStringLiteral("move aside"), path, errno);
    }
    return aside;
}

void remove(const QString &path, const QByteArray &empty, const OwnFileCheck &isOwnFile)
{
    if (const QString written = writtenPath(path, isOwnFile); written != path) {
        write(written, empty);
        return;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        throw systemError(QStringLiteral("delete"), path, errno);
    }
}

namespace {

// A descriptor for reading `path`, which must be a regular file; its size in `size`.
int openRegular(const QString &path, qint64 *size, Links links = Links::follow)
{
    // Non-blocking: opening a FIFO must not wait for a writer before it can be refused.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ELOOP && links == Links::refuse) {
            throw StoreError(QStringLiteral("Could not read %1: it is a symbolic link.").arg(path));
        }
        throw systemError(QStringLiteral("read"), path, errno);
    }
    FileDescriptor file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw systemError(QStringLiteral("read"), path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw StoreError(QStringLiteral("Could not read %1: it is not a regular file.").arg(path));
    }
    // Reads of a regular file wait for the disk as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw systemError(QStringLiteral("read"), path, errno);
    }
    *size = qint64(status.st_size);
    const int result = file.get();
    file.release();
    return result;
}

} // namespace

void openRegularFile(QFile &file, const QString &path)
{
    qint64 size = 0;
    const int fd = openRegular(path, &size);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw StoreError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
}

QByteArray readRegularFile(const QString &path, qint64 limit, const StoreError &tooLarge, Links links)
{
    qint64 size = 0;
    FileDescriptor file(openRegular(path, &size, links));
    const int fd = file.get();
    if (size > limit) {
        throw tooLarge;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size()) {
            // The file may have grown since fstat: read on, but never past the limit.
            if (total > limit) {
                throw tooLarge;
            }
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, std::max<qint64>(total * 2, 4096))));
        }
        const ssize_t got = ::read(fd, bytes.data() + total, std::size_t(bytes.size() - total));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemError(QStringLiteral("read"), path, errno);
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    if (total > limit) {
        throw tooLarge;
    }
    bytes.truncate(qsizetype(total));
    return bytes;
}

} // namespace PrivateFiles
