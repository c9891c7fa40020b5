#include "PalloCore/Records/StoreLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

StoreLock::StoreLock(const QString &path, const std::function<void()> &afterCreate) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    // A holder releasing the lock removes the file: a file opened just before that removal is no
    // longer the lock, so try again with the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = qt_error_string(errno);
            m_state = State::failed;
            return;
        }
        if (afterCreate) {
            afterCreate();
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                m_state = State::heldElsewhere;
            } else {
                m_error = qt_error_string(error);
                m_state = State::failed;
            }
            return;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(native.constData(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        ::fchmod(fd, 0600); // a file left by an earlier version may be 0644
        const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n' +
                                 QCoreApplication::applicationName().toUtf8() + '\n' +
                                 QSysInfo::machineHostName().toUtf8() + '\n';
        // Informational only: one write of a few bytes, then the stale tail of a longer old text cut.
        if (::pwrite(fd, owner.constData(), std::size_t(owner.size()), 0) == owner.size()) {
            if (::ftruncate(fd, owner.size()) != 0) {
                // The lock holds all the same; only the text for people may keep a stale tail.
            }
        }
        m_fd = fd;
        m_state = State::acquired;
        return;
    }
    m_error = QStringLiteral("the lock file keeps being replaced");
    m_state = State::failed;
}

StoreLock::~StoreLock()
{
    if (m_fd >= 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_fd);
    }
}
