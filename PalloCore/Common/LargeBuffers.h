#pragma once

#include <QByteArray>
#include <QFileDevice>

#include <cstddef>

// Large, short-lived buffers: a whole file read to be parsed, a parser's working memory.
namespace LargeBuffers {

// Asks the kernel to back the whole 2 MB pages inside [begin, begin + bytes) with huge pages,
// so that writing the buffer the first time costs one page fault per 2 MB instead of one per
// 4 KB (the records file's load touches some 100 MB of new memory). Only memory not yet written
// benefits. A hint: nothing changes where the system does not take it.
void adviseHugePages(const void *begin, std::size_t bytes);

// The rest of `file` (open for reading), read to its end however it has grown or shrunk since
// it was opened, in memory advised as above, with `padding` zero bytes allocated past the end
// (roomAfter() >= padding), for a parser that reads whole blocks. On a read error it
// gives what was read before: the caller checks file.error().
QByteArray readToEnd(QFileDevice &file, qsizetype padding);

// The bytes allocated past the end of `bytes`: readable, though not part of them. (capacity()
// also counts the room before them, left where bytes were taken off the front.)
qsizetype roomAfter(const QByteArray &bytes);

// Room in the calling thread's malloc heap for about `bytes` of small blocks about to be
// allocated and kept (a large file's decoded values), while it lives: the heap grows to it in a
// few large steps, its whole 2 MB pages become huge pages and the rest is written in one call,
// instead of a page fault per 4 KB page as each block first lands on one. What the blocks leave
// unused goes back when it is destroyed. A hint like the above: where malloc or the system does
// not take it, blocks are allocated as ever.
class HeapRoom {
public:
    explicit HeapRoom(std::size_t bytes);
    ~HeapRoom();
    HeapRoom(const HeapRoom &) = delete;
    HeapRoom &operator=(const HeapRoom &) = delete;

private:
    void *m_end = nullptr; // a block kept past the room, so that the heap does not give it back
};

} // namespace LargeBuffers
