#include "PalloCore/Common/TextFoldTable.h"

#include <array>
#include <atomic>
#include <memory>

namespace {

// The folding of every scalar below U+3100 (Latin to kana) and of the half- and full-width
// block U+FF00 to U+FFEF, computed a page of scalars at a time as text of that page is first met:
// most people's texts use few scripts, and the whole table would be kept for as long as Pallo runs.
// Read by any thread.
class FoldTable {
public:
    static constexpr char32_t lowEnd = 0x3100;
    static constexpr char32_t formsBegin = 0xFF00;
    static constexpr char32_t formsEnd = 0xFFF0;

    using Entry = TextFolding::Entry;

    explicit FoldTable(bool width) : m_width(width) {}
    FoldTable(const FoldTable &) = delete;
    FoldTable &operator=(const FoldTable &) = delete;
    ~FoldTable()
    {
        for (const std::atomic<const Page *> &page : m_pages)
            delete page.load(std::memory_order_relaxed);
    }

    // Null outside the table.
    const Entry *find(char32_t c) const
    {
        size_t index;
        if (c < lowEnd)
            index = c;
        else if (c >= formsBegin && c < formsEnd)
            index = lowEnd + (c - formsBegin);
        else
            return nullptr;
        const size_t number = index / pageSize;
        const Page *page = m_pages[number].load(std::memory_order_acquire);
        if (!page)
            page = filledPage(number);
        return &page->entries[index % pageSize];
    }

private:
    static constexpr size_t pageSize = 128;
    static constexpr size_t entryCount = lowEnd + (formsEnd - formsBegin);
    struct Page {
        Entry entries[pageSize];
    };

    // Threads that meet a page at once each compute it; the first one stored is kept.
    const Page *filledPage(size_t number) const
    {
        auto page = std::make_unique<Page>();
        for (size_t i = 0; i < pageSize && number * pageSize + i < entryCount; ++i) {
            const size_t index = number * pageSize + i;
            const char32_t c = index < lowEnd ? char32_t(index) : char32_t(formsBegin + (index - lowEnd));
            QString folded;
            const bool mayCompose = TextFolding::appendFoldedScalar(c, m_width, folded);
            Entry &entry = page->entries[i];
            entry = Entry{{}, 0, mayCompose, folded.size() > 4};
            if (!entry.tooLong) {
                for (qsizetype k = 0; k < folded.size(); ++k)
                    entry.units[k] = folded.at(k).unicode();
                entry.size = quint8(folded.size());
            }
        }
        const Page *stored = nullptr;
        if (m_pages[number].compare_exchange_strong(stored, page.get(), std::memory_order_acq_rel,
                                                    std::memory_order_acquire))
            return page.release();
        return stored;
    }

    const bool m_width;
    mutable std::array<std::atomic<const Page *>, (entryCount + pageSize - 1) / pageSize> m_pages{};
};

} // namespace

const TextFolding::Entry *TextFolding::tableEntry(char32_t c, bool width)
{
    if (width) {
        static const FoldTable table(true);
        return table.find(c);
    }
    static const FoldTable table(false);
    return table.find(c);
}
