/*
 * Keeps a text in one block of memory, a header followed by its units, at one byte per unit when
 * all fit and two otherwise; an empty text has no block. Holders are counted, and release frees
 * the memory with the last one. packed puts many texts in one allocation under a single count, so
 * it lives until all of them are gone. Comparison and hashing work on the stored bytes and rely on
 * equal texts having equal width.
 */
#include "PalloCore/Common/CompactText.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
bool fitsOneByte(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
}

void copyUnits(QStringView text, bool narrow, char *out)
{
    if (narrow) {
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char(text[i].unicode());
    } else {
        std::memcpy(out, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    }
}

// A pack's count, then each text's header and units, each header at a multiple of four bytes.
constexpr size_t countBytes = sizeof(std::atomic<std::uint32_t>);
// 13 becomes 16, while 12 stays 12.
constexpr size_t roundedUp(size_t bytes) { return (bytes + 3) & ~size_t(3); }
// Past this, texts are packed in several allocations: one text held long after its neighbours
// keeps at most this much.
constexpr size_t packLimit = 64 * 1024;
} // namespace

CompactText::CompactText(QStringView text)
{
    if (text.isEmpty()) {
        return;
    }
    const auto units = size_t(text.size());
    if (units > maxUnits) {
        throw std::length_error("CompactText: text too long");
    }
    const bool narrow = fitsOneByte(text);
    const size_t bytes = narrow ? units : units * sizeof(char16_t);
    void *memory = std::malloc(sizeof(Block) + bytes);
    if (!memory) {
        throw std::bad_alloc();
    }
    m_block = new (memory) Block{{1}, std::uint32_t(units), narrow ? 0u : 1u, 0u};
    copyUnits(text, narrow, m_block->bytes());
}

std::vector<CompactText> CompactText::packed(std::span<const QString> texts)
{
    std::vector<CompactText> result(texts.size());
    std::vector<bool> narrow(texts.size());
    size_t next = 0;
    while (next < texts.size()) {
        // The texts [next, end) go in one allocation of `total` bytes.
        size_t end = next;
        size_t total = countBytes;
        std::uint32_t holders = 0;
        for (; end < texts.size(); ++end) {
            const QString &text = texts[end];
            if (text.isEmpty())
                continue;
            if (size_t(text.size()) > maxUnits)
                throw std::length_error("CompactText: text too long");
            narrow[end] = fitsOneByte(text);
            const size_t bytes = roundedUp(sizeof(Block) + (narrow[end] ? size_t(text.size())
                                                                         : size_t(text.size()) * sizeof(char16_t)));
            // The holders test lets a text larger than packLimit in as the first of its group;
            // without it the outer loop would never get past that text.
            if (holders > 0 && total + bytes > packLimit)
                break;
            total += bytes;
            ++holders;
        }
        if (holders <= 1) { // alone: as any text made by itself
            for (; next < end; ++next)
                if (!texts[next].isEmpty())
                    result[next] = CompactText(texts[next]);
            continue;
        }
        char *memory = static_cast<char *>(std::malloc(total));
        if (!memory)
            throw std::bad_alloc();
        // One count per non-empty text, since each of the results gives up one share in release.
        new (memory) std::atomic<std::uint32_t>(holders);
        size_t at = countBytes;
        for (; next < end; ++next) {
            const QString &text = texts[next];
            if (text.isEmpty())
                continue;
            // A packed block stores its offset from the allocation's start in the field where a
            // lone block has its count; this leads back to the shared count.
            auto *block = new (memory + at)
                Block{{std::uint32_t(at)}, std::uint32_t(text.size()), narrow[next] ? 0u : 1u, 1u};
            copyUnits(text, narrow[next], block->bytes());
            result[next].m_block = block;
            // Has to match the size added up in the loop above, or the blocks would run past
            // total.
            at += roundedUp(sizeof(Block) + block->byteCount());
        }
    }
    return result;
}

void CompactText::release() noexcept
{
    // fetch_sub returns the value before, so 1 means the last holder. acq_rel makes the other
    // holders' earlier accesses happen before the free.
    if (m_block && m_block->count().fetch_sub(1, std::memory_order_acq_rel) == 1) {
        void *allocation = m_block->allocation();
        std::free(allocation);
    }
    m_block = nullptr;
}

QString CompactText::toString() const
{
    if (!m_block) {
        return {};
    }
    if (!m_block->wide) {
        return QString::fromLatin1(m_block->bytes(), qsizetype(m_block->units));
    }
    return QString(reinterpret_cast<const QChar *>(m_block->bytes()), qsizetype(m_block->units));
}

bool CompactText::equals(QStringView text) const
{
    if (size() != text.size()) {
        return false;
    }
    // The sizes are equal here, so text is empty too.
    if (!m_block) {
        return true;
    }
    if (m_block->wide) {
        return std::memcmp(m_block->bytes(), text.utf16(), m_block->byteCount()) == 0;
    }
    const char *bytes = m_block->bytes();
    // char may be signed: without quint8 the byte 0xE9 could compare as -23.
    return std::equal(text.begin(), text.end(), bytes,
                      [](QChar c, char byte) { return c.unicode() == quint8(byte); });
}

bool operator==(const CompactText &a, const CompactText &b)
{
    if (a.m_block == b.m_block) {
        return true;
    }
    // Width follows from content, as a text is wide only if some unit exceeds 0xff; different
    // widths therefore mean different texts.
    if (!a.m_block || !b.m_block || a.m_block->units != b.m_block->units ||
        a.m_block->wide != b.m_block->wide) {
        return false;
    }
    return std::memcmp(a.m_block->bytes(), b.m_block->bytes(), a.m_block->byteCount()) == 0;
}

size_t qHash(const CompactText &text, size_t seed) noexcept
{
    if (!text.m_block) {
        return qHash(QByteArrayView(), seed);
    }
    // The width is mixed in because the bytes 41 41 are two letters when narrow but the single
    // unit U+4141 when wide. Being packed is left out, since equal texts must hash alike.
    return qHashMulti(seed, bool(text.m_block->wide),
                      QByteArrayView(text.m_block->bytes(), qsizetype(text.m_block->byteCount())));
}
