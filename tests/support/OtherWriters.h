#pragma once

// What another writer, a sync program or a damaged disk does to one of Pallo's files.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes `bytes` beside `target` and renames them over it, as a sync program does; false on a failure.
inline bool renameInto(const QString &target, const QByteArray &bytes)
{
    QFile file(target + QStringLiteral(".incoming"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return false;
    }
    file.close();
    return ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) == 0;
}

// The change time (ctime) of the file at `path`, in nanoseconds; -1 when there is none.
inline qint64 changeTime(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
               ? qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec
               : -1;
}

// Writes `bytes` over the start of the file at `path` in place and sets its modification time back,
// as `rsync --inplace -t` does. True once its change time is no longer `changedBefore`: file times
// advance in ticks of the system clock, which a quick rewrite may not have crossed yet, so callers
// repeat it until then (QTRY_VERIFY).
inline bool rewriteInPlace(const QString &path, const QByteArray &bytes, qint64 changedBefore)
{
    struct stat before {};
    if (::stat(QFile::encodeName(path).constData(), &before) != 0) {
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), 0) == bytes.size();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const bool restored = ::futimens(fd, times) == 0;
    ::close(fd);
    struct stat after {};
    return written && restored && ::stat(QFile::encodeName(path).constData(), &after) == 0 &&
           after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec && changeTime(path) != changedBefore;
}

// `bytes` with one byte wrong inside, whole at both ends (a bad block, a bad copy, a hand edit): the
// quote nearest the middle is replaced, so that the document's structure no longer holds.
inline QByteArray brokenInTheMiddle(QByteArray bytes)
{
    const qsizetype middle = bytes.size() / 2;
    const qsizetype before = bytes.lastIndexOf('"', middle);
    const qsizetype after = bytes.indexOf('"', middle);
    bytes[after >= 0 && (before < 0 || after - middle < middle - before) ? after : before] = '#';
    return bytes;
}
