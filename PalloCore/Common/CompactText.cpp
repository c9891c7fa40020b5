#include "PalloCore/Common/CompactText.h"

#include <algorithm>
#include <cstring>

CompactText::CompactText(QStringView text)
{
    if (text.isEmpty()) {
        return;
    }
    const qsizetype units = text.size();
    const bool narrow = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
    // Sized once, exactly: the array is kept as long as the entry.
    m_bytes = QByteArray(narrow ? units + 1 : units * qsizetype(sizeof(char16_t)) + 1, Qt::Uninitialized);
    char *out = m_bytes.data();
    if (narrow) {
        for (qsizetype i = 0; i < units; ++i)
            out[i] = char(text[i].unicode());
        out[units] = narrowMark;
    } else {
        std::memcpy(out, text.utf16(), size_t(units) * sizeof(char16_t));
        out[units * qsizetype(sizeof(char16_t))] = wideMark;
    }
}

QString CompactText::toString() const
{
    if (m_bytes.isEmpty()) {
        return {};
    }
    if (!isWide()) {
        return QString::fromLatin1(m_bytes.constData(), m_bytes.size() - 1);
    }
    QString text(size(), Qt::Uninitialized);
    std::memcpy(text.data(), m_bytes.constData(), size_t(text.size()) * sizeof(char16_t));
    return text;
}

qsizetype CompactText::size() const
{
    if (m_bytes.isEmpty()) {
        return 0;
    }
    return isWide() ? (m_bytes.size() - 1) / qsizetype(sizeof(char16_t)) : m_bytes.size() - 1;
}

bool CompactText::equals(QStringView text) const
{
    if (size() != text.size()) {
        return false;
    }
    if (m_bytes.isEmpty()) {
        return true;
    }
    if (isWide()) {
        return std::memcmp(m_bytes.constData(), text.utf16(), size_t(text.size()) * sizeof(char16_t)) == 0;
    }
    return std::equal(text.begin(), text.end(), m_bytes.constBegin(),
                      [](QChar c, char byte) { return c.unicode() == quint8(byte); });
}
