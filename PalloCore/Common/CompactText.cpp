#include "PalloCore/Common/CompactText.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

CompactText::CompactText(QStringView text)
{
    if (text.isEmpty()) {
        return;
    }
    const auto units = size_t(text.size());
    if (units > std::numeric_limits<std::uint32_t>::max() >> 1) {
        throw std::length_error("CompactText: text too long");
    }
    const bool narrow = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
    const size_t bytes = narrow ? units : units * sizeof(char16_t);
    void *memory = std::malloc(sizeof(Block) + bytes);
    if (!memory) {
        throw std::bad_alloc();
    }
    m_block = new (memory) Block{{1}, std::uint32_t(units), narrow ? 0u : 1u};
    char *out = m_block->bytes();
    if (narrow) {
        for (size_t i = 0; i < units; ++i)
            out[i] = char(text[qsizetype(i)].unicode());
    } else {
        std::memcpy(out, text.utf16(), bytes);
    }
}

void CompactText::release() noexcept
{
    if (m_block && m_block->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        std::free(m_block);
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
    if (!m_block) {
        return true;
    }
    if (m_block->wide) {
        return std::memcmp(m_block->bytes(), text.utf16(), m_block->byteCount()) == 0;
    }
    const char *bytes = m_block->bytes();
    return std::equal(text.begin(), text.end(), bytes,
                      [](QChar c, char byte) { return c.unicode() == quint8(byte); });
}

bool operator==(const CompactText &a, const CompactText &b)
{
    if (a.m_block == b.m_block) {
        return true;
    }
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
    return qHashMulti(seed, bool(text.m_block->wide),
                      QByteArrayView(text.m_block->bytes(), qsizetype(text.m_block->byteCount())));
}
