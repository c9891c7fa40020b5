#include "PalloCore/Common/JsonWriter.h"

#include "PalloCore/Common/Text.h"

#include <charconv>

namespace {

// Appends one ASCII unit, escaped as nlohmann's serialiser escapes it.
inline void appendAscii(std::string &out, char16_t unit)
{
    static constexpr char hex[] = "0123456789abcdef";
    switch (unit) {
    case u'"':
        out.append("\\\"");
        return;
    case u'\\':
        out.append("\\\\");
        return;
    case u'\b':
        out.append("\\b");
        return;
    case u'\t':
        out.append("\\t");
        return;
    case u'\n':
        out.append("\\n");
        return;
    case u'\f':
        out.append("\\f");
        return;
    case u'\r':
        out.append("\\r");
        return;
    default:
        if (unit < 0x20) {
            const char escaped[] = {'\\', 'u', '0', '0', hex[unit >> 4], hex[unit & 0xF]};
            out.append(escaped, sizeof escaped);
        } else {
            out.push_back(char(unit));
        }
    }
}

} // namespace

void JsonWriter::key(std::string_view utf8)
{
    utf8String(utf8);
    m_out.push_back(':');
    m_needsComma = false;
}

void JsonWriter::string(const QString &text)
{
    separate();
    m_out.push_back('"');
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            appendAscii(m_out, unit);
        } else if (unit < 0x800) {
            m_out.push_back(char(0xC0 | (unit >> 6)));
            m_out.push_back(char(0x80 | (unit & 0x3F)));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t c = QChar::surrogateToUcs4(unit, units[++i]);
            m_out.push_back(char(0xF0 | (c >> 18)));
            m_out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            m_out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            m_out.push_back(char(0x80 | (c & 0x3F)));
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate: whatever Qt's UTF-8 encoder makes of it, as the general writer
            // (fed by QString::toUtf8) has it.
            const QByteArray replaced = QString(QChar(unit)).toUtf8();
            m_out.append(replaced.constData(), std::size_t(replaced.size()));
        } else {
            m_out.push_back(char(0xE0 | (unit >> 12)));
            m_out.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
            m_out.push_back(char(0x80 | (unit & 0x3F)));
        }
    }
    m_out.push_back('"');
}

void JsonWriter::utf8String(std::string_view utf8)
{
    separate();
    m_out.push_back('"');
    for (const char byte : utf8) {
        if (static_cast<unsigned char>(byte) < 0x80)
            appendAscii(m_out, char16_t(byte));
        else
            m_out.push_back(byte);
    }
    m_out.push_back('"');
}

void JsonWriter::integer(qint64 number)
{
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_out.append(buffer, std::size_t(result.ptr - buffer));
}

void JsonWriter::boolean(bool value)
{
    separate();
    m_out.append(value ? "true" : "false");
}

void JsonWriter::null()
{
    separate();
    m_out.append("null");
}

void JsonWriter::date(const QDateTime &date)
{
    separate();
    char buffer[Text::isoDateCapacity];
    m_out.push_back('"');
    m_out.append(buffer, std::size_t(Text::writeIsoDate(date, buffer)));
    m_out.push_back('"');
}

void JsonWriter::uuid(const QUuid &uuid)
{
    separate();
    char buffer[Text::uuidLength];
    Text::writeUuid(uuid, buffer);
    m_out.push_back('"');
    m_out.append(buffer, sizeof buffer);
    m_out.push_back('"');
}

void JsonWriter::raw(std::string_view json)
{
    separate();
    m_out.append(json);
}
