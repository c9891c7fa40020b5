#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// A text held a byte per character when every character is at most U+00FF (most notes, in most
// languages written with Latin letters), else as UTF-16: half the memory for the common case and
// never more than a QString for the rest. One pointer wide; copies share the characters, as Qt's
// texts do, and may be read on any thread. For texts kept by the hundred thousand (timeline
// entries). Reads back exactly as it was given; compared and hashed by its characters.
class CompactText {
public:
    CompactText() = default;
    // Implicit, as QString's own conversions are: an entry's text is given and read as a QString.
    CompactText(QStringView text); // NOLINT(google-explicit-constructor)
    CompactText(const QString &text)
        : CompactText(QStringView(text)) {} // NOLINT(google-explicit-constructor)
    CompactText(const CompactText &other) noexcept : m_block(other.m_block)
    {
        if (m_block)
            m_block->count().fetch_add(1, std::memory_order_relaxed);
    }
    CompactText(CompactText &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    CompactText &operator=(CompactText other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~CompactText() { release(); }

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT(google-explicit-constructor)

    bool isEmpty() const { return !m_block; }
    // In UTF-16 units, as QString::size counts.
    qsizetype size() const { return m_block ? qsizetype(m_block->units) : 0; }

    // `texts` made compact, in order, all in one allocation: no allocation and no rounding by malloc
    // for each (a timeline as read from the records file, where most texts are a few dozen
    // characters). They read, compare and copy as any other; the allocation is freed with the last
    // text that holds it, so texts packed together should live about as long as one another.
    static std::vector<CompactText> packed(std::span<const QString> texts);

    friend bool operator==(const CompactText &a, const CompactText &b);
    friend bool operator==(const CompactText &a, const QString &b) { return a.equals(b); }
    friend size_t qHash(const CompactText &text, size_t seed) noexcept;

private:
    // The characters follow the header: `units` bytes, or `units` UTF-16 units when `wide`. A
    // text allocated alone counts its holders in `word`; a packed one lies among others after one
    // count for all of them, `word` bytes before its header.
    struct Block {
        std::atomic<std::uint32_t> word;
        std::uint32_t units : 30;
        std::uint32_t wide : 1;
        std::uint32_t packed : 1;
        const char *bytes() const { return reinterpret_cast<const char *>(this + 1); }
        char *bytes() { return reinterpret_cast<char *>(this + 1); }
        size_t byteCount() const { return wide ? size_t(units) * sizeof(char16_t) : size_t(units); }
        // Where the allocation holding the text begins, and its count of holders.
        void *allocation()
        {
            return packed ? static_cast<void *>(reinterpret_cast<char *>(this) - word.load(std::memory_order_relaxed))
                          : static_cast<void *>(this);
        }
        std::atomic<std::uint32_t> &count() { return *static_cast<std::atomic<std::uint32_t> *>(allocation()); }
    };
    static_assert(sizeof(Block) == 8 && alignof(Block) >= alignof(char16_t));
    static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && alignof(Block) == 4);
    static constexpr std::uint32_t maxUnits = (1u << 30) - 1;

    bool equals(QStringView text) const;
    void release() noexcept;

    // Null for an empty text: one text has one form (a byte per character exactly when every
    // character fits one), so equal texts hold equal bytes.
    Block *m_block = nullptr;
};

size_t qHash(const CompactText &text, size_t seed = 0) noexcept;
