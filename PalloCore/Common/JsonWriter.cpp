#include "PalloCore/Common/JsonWriter.h"

#include "PalloCore/Common/LargeBuffers.h"
#include "PalloCore/Common/Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Writes one ASCII unit at `out`, escaped as nlohmann's serialiser escapes it; returns the end.
inline char *writeAscii(char *out, char16_t unit)
{
    // Printable ASCII other than the quote and the backslash stands for itself (DEL included).
    if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
        *out++ = char(unit);
        return out;
    }
    *out++ = '\\';
    switch (unit) {
    case u'"':
        *out++ = '"';
        break;
    case u'\\':
        *out++ = '\\';
        break;
    case u'\b':
        *out++ = 'b';
        break;
    case u'\t':
        *out++ = 't';
        break;
    case u'\n':
        *out++ = 'n';
        break;
    case u'\f':
        *out++ = 'f';
        break;
    case u'\r':
        *out++ = 'r';
        break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = hexDigits[unit >> 4];
        *out++ = hexDigits[unit & 0xF];
    }
    return out;
}

// Whether every unit is printable ASCII other than the quote and the backslash: text that is
// written as it stands, one byte per unit. A loop without early exit, which compilers vectorise.
template <typename Unit> bool isPlainAscii(const Unit *units, qsizetype size)
{
    bool plain = true;
    for (qsizetype i = 0; i < size; ++i) {
        const auto unit = std::make_unsigned_t<Unit>(units[i]);
        plain &= unit >= 0x20 && unit < 0x80 && unit != '"' && unit != '\\';
    }
    return plain;
}

// The most bytes one UTF-16 unit or one UTF-8 byte of text takes written: a control character
// as \u00xx.
constexpr qsizetype maxBytesPerUnit = 6;

} // namespace

JsonWriter::JsonWriter(qsizetype expectedSize)
{
    if (expectedSize > 0) {
        // Exactly that much: resize() would round a first allocation up to a power of two, which
        // for a file of records lands above the size malloc keeps for reuse.
        m_out = QByteArray(expectedSize, Qt::Uninitialized);
        LargeBuffers::adviseHugePages(m_out.constData(), std::size_t(m_out.size()));
        m_end = m_out.data();
        m_limit = m_end + m_out.size();
    }
}

void JsonWriter::grow(qsizetype count)
{
    const qsizetype used = m_end ? m_end - m_out.constData() : 0;
    // Doubling keeps the copies of a growing document linear; resize leaves the room unwritten.
    m_out.resize(std::max(used + count, 2 * m_out.size()));
    LargeBuffers::adviseHugePages(m_out.constData() + used, std::size_t(m_out.size() - used));
    m_end = m_out.data() + used;
    m_limit = m_out.data() + m_out.size();
}

void JsonWriter::put(const char *bytes, qsizetype count)
{
    std::memcpy(room(count), bytes, std::size_t(count));
    m_end += count;
}

QByteArray JsonWriter::take()
{
    if (m_out.isNull())
        return QByteArray();
    m_out.truncate(m_end - m_out.data());
    m_end = m_limit = nullptr;
    m_needsComma = false;
    return std::exchange(m_out, QByteArray());
}

void JsonWriter::key(std::string_view utf8)
{
    utf8String(utf8);
    put(':');
    m_needsComma = false;
}

void JsonWriter::string(const QString &text)
{
    separate();
    // constData, not utf16(): that one copies a text that is not null-terminated.
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    if (isPlainAscii(units, size)) {
        char *out = room(size + 2);
        *out++ = '"';
        for (qsizetype i = 0; i < size; ++i)
            out[i] = char(units[i]);
        out += size;
        *out++ = '"';
        m_end = out;
        return;
    }
    char *out = room(maxBytesPerUnit * size + 2);
    *out++ = '"';
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            out = writeAscii(out, unit);
        } else if (unit < 0x800) {
            *out++ = char(0xC0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3F));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t c = QChar::surrogateToUcs4(unit, units[++i]);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate: whatever Qt's UTF-8 encoder makes of it, as the general writer
            // (fed by QString::toUtf8) has it.
            m_end = out;
            const QByteArray replaced = QString(QChar(unit)).toUtf8();
            put(replaced.constData(), replaced.size());
            out = room(maxBytesPerUnit * (size - i - 1) + 1);
        } else {
            *out++ = char(0xE0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3F));
            *out++ = char(0x80 | (unit & 0x3F));
        }
    }
    *out++ = '"';
    m_end = out;
}

void JsonWriter::utf8String(std::string_view utf8)
{
    separate();
    const qsizetype size = qsizetype(utf8.size());
    if (isPlainAscii(utf8.data(), size)) {
        char *out = room(size + 2);
        *out++ = '"';
        std::memcpy(out, utf8.data(), utf8.size());
        out += size;
        *out++ = '"';
        m_end = out;
        return;
    }
    char *out = room(maxBytesPerUnit * size + 2);
    *out++ = '"';
    for (const char byte : utf8) {
        if (static_cast<unsigned char>(byte) < 0x80)
            out = writeAscii(out, char16_t(byte));
        else
            *out++ = byte;
    }
    *out++ = '"';
    m_end = out;
}

void JsonWriter::integer(qint64 number)
{
    separate();
    char *out = room(24);
    m_end = std::to_chars(out, out + 24, number).ptr;
}

void JsonWriter::boolean(bool value)
{
    separate();
    if (value)
        put("true", 4);
    else
        put("false", 5);
}

void JsonWriter::null()
{
    separate();
    put("null", 4);
}

void JsonWriter::date(const QDateTime &date)
{
    separate();
    char *out = room(Text::isoDateCapacity + 2);
    *out++ = '"';
    out += Text::writeIsoDate(date, out);
    *out++ = '"';
    m_end = out;
}

void JsonWriter::uuid(const QUuid &uuid)
{
    separate();
    char *out = room(Text::uuidLength + 2);
    *out++ = '"';
    Text::writeUuid(uuid, out);
    out += Text::uuidLength;
    *out++ = '"';
    m_end = out;
}

void JsonWriter::raw(std::string_view json)
{
    separate();
    put(json.data(), qsizetype(json.size()));
}
