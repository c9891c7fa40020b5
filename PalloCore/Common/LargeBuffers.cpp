#include "PalloCore/Common/LargeBuffers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace LargeBuffers {

void adviseHugePages(const void *begin, std::size_t bytes)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(hugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

QByteArray readToEnd(QFileDevice &file, qsizetype padding)
{
    // Sized from the file with room for the padding, so that a file that stays as it is is read
    // into memory allocated once and not written before the read.
    const qint64 expected = std::max<qint64>(file.size() - file.pos(), 0);
    QByteArray bytes;
    bytes.reserve(qsizetype(expected) + padding + 1);
    adviseHugePages(bytes.constData(), std::size_t(bytes.capacity()));
    qsizetype size = 0;
    bytes.resize(qsizetype(expected) + 1);
    for (;;) {
        if (size == bytes.size())
            bytes.resize(size + std::max<qsizetype>(size / 2, 64 * 1024));
        const qint64 read = file.read(bytes.data() + size, bytes.size() - size);
        if (read <= 0)
            break;
        size += qsizetype(read);
    }
    bytes.resize(size + padding);
    std::memset(bytes.data() + size, 0, std::size_t(padding));
    // Shrinking keeps the allocation: the zeroed padding stays past the end.
    bytes.resize(size);
    return bytes;
}

qsizetype roomAfter(const QByteArray &bytes)
{
    // data_ptr() is only offered on a byte array that may change; nothing is changed here.
    return const_cast<QByteArray &>(bytes).data_ptr().freeSpaceAtEnd();
}

} // namespace LargeBuffers
