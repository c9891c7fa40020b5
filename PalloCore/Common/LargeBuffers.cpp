#include "PalloCore/Common/LargeBuffers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25 // Linux 6.1; older kernels refuse it
#endif

namespace LargeBuffers {

namespace {

// Gives `advice` for the whole 2 MB pages inside [begin, begin + bytes), if there are any.
void adviseWholeHugePages(std::uintptr_t begin, std::size_t bytes, int advice)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(hugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, advice);
}

} // namespace

void adviseHugePages(const void *begin, std::size_t bytes)
{
    adviseWholeHugePages(reinterpret_cast<std::uintptr_t>(begin), bytes, MADV_HUGEPAGE);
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

HeapRoom::HeapRoom(std::size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // Blocks below malloc's smallest threshold for a mapping of their own come from the heap, one
    // after the other; freed, they merge into one free block the small blocks to come are cut
    // from. The highest one stays allocated until the end: freed, the room would merge into the
    // top of the heap and be given back at once.
    constexpr std::size_t block = 96 * 1024;
    if (bytes < 16 * block)
        return; // a few page faults: not worth the calls
    std::vector<char *> blocks;
    blocks.reserve(bytes / block + 2);
    for (std::size_t total = 0; total <= bytes; total += block) {
        char *allocated = static_cast<char *>(std::malloc(block));
        if (!allocated)
            break;
        blocks.push_back(allocated);
    }
    if (blocks.size() < 2) {
        for (char *allocated : blocks)
            std::free(allocated);
        return;
    }
    const auto [lowest, highest] = std::minmax_element(blocks.begin(), blocks.end());
    const std::uintptr_t pageSize = 4096;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(*lowest) + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(*highest) + block) & ~(pageSize - 1);
    // Only where the blocks lie together, as they do when the heap grew for them. malloc has
    // already written a page of each block, so the whole 2 MB pages are made huge at once (one
    // page to make per 2 MB instead of 512) before the rest is written in one call.
    if (last > first && last - first <= 2 * bytes + 2 * block) {
        // MADV_COLLAPSE: huge pages now, whatever was written of them copied over. Where the
        // kernel does not take it, the call after it writes the 4 KB pages as before.
        adviseWholeHugePages(first, last - first, MADV_COLLAPSE);
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
    }
    m_end = *highest;
    for (char *allocated : blocks) {
        if (allocated != m_end)
            std::free(allocated);
    }
#else
    (void)bytes;
#endif
}

HeapRoom::~HeapRoom() { std::free(m_end); }

} // namespace LargeBuffers
