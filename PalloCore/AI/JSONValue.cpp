/*
 * Builds JSON values and common schema fragments, and writes them as compact UTF-8 text. The
 * factories fill one variant; encoded() walks it recursively through write(), where strings and
 * object keys pass through sentText() before they are escaped. Cleaning happens at writing, so a
 * value in memory keeps and compares its original text.
 */
#include "PalloCore/AI/JSONValue.h"

#include "PalloCore/Common/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// Takes a whole code point, because the tag characters lie above U+FFFF and are stored in a
// QString as surrogate pairs.
bool isInvisibleMark(char32_t c)
{
    switch (c) {
    case 0x00AD: // soft hyphen
    case 0x061C: // Arabic letter mark
    case 0x200B: // zero-width space
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0xFEFF: // zero-width no-break space, byte-order mark
    case 0xE0001: // language tag
        return true;
    default:
        return (c >= 0x2060 && c <= 0x2064) || (c >= 0x206A && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB) ||
               (c >= 0xE0020 && c <= 0xE007F);
    }
}

void write(const JSONValue &value, std::string &out)
{
    if (value.isString()) {
        // nlohmann does the escaping here. With ensure_ascii false, letters outside ASCII stay as
        // UTF-8, and the replace handler writes U+FFFD for invalid UTF-8 where the default one
        // would throw.
        out += nlohmann::json(JSONValue::sentText(value.asString()).toStdString())
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (value.isBool()) {
        out += value.asBool() ? "true" : "false";
    } else if (value.isArray()) {
        out += '[';
        bool first = true;
        for (const JSONValue &element : value.asArray()) {
            if (!first)
                out += ',';
            first = false;
            write(element, out);
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.asObject()) {
            if (!first)
                out += ',';
            first = false;
            // Keys take the string branch, so they are cleaned and escaped like values.
            write(JSONValue::string(key), out);
            out += ':';
            write(member, out);
        }
        out += '}';
    }
}

} // namespace

JSONValue JSONValue::string(const QString &text)
{
    JSONValue value;
    value.m_value = text;
    return value;
}

JSONValue JSONValue::boolean(bool flag)
{
    JSONValue value;
    value.m_value = flag;
    return value;
}

JSONValue JSONValue::array(Array elements)
{
    JSONValue value;
    value.m_value = std::move(elements);
    return value;
}

JSONValue JSONValue::object(Object members)
{
    JSONValue value;
    value.m_value = std::move(members);
    return value;
}

JSONValue JSONValue::stringSchema() { return object({{QStringLiteral("type"), string(QStringLiteral("string"))}}); }

JSONValue JSONValue::nullableStringSchema()
{
    return object({{QStringLiteral("type"),
                    array({string(QStringLiteral("string")), string(QStringLiteral("null"))})}});
}

JSONValue JSONValue::listSchema(const JSONValue &items)
{
    return object({{QStringLiteral("type"), string(QStringLiteral("array"))}, {QStringLiteral("items"), items}});
}

// Every property is required here, so one that may have no value must allow null in its type, as
// nullableStringSchema() does.
JSONValue JSONValue::objectSchema(const Object &properties)
{
    Array names;
    names.reserve(properties.size());
    for (const auto &property : properties)
        names.append(string(property.first));
    return object({{QStringLiteral("type"), string(QStringLiteral("object"))},
                   {QStringLiteral("properties"), object(properties)},
                   {QStringLiteral("required"), array(std::move(names))},
                   {QStringLiteral("additionalProperties"), boolean(false)}});
}

QString JSONValue::sentText(const QString &text)
{
    QString clean = Text::withoutHiddenControls(text);
    // Every invisible mark lies above U+00AC.
    const auto plain = [](QChar c) { return c.unicode() < 0xAD; };
    if (std::all_of(clean.cbegin(), clean.cend(), plain))
        return clean;
    // Copied a run at a time, between the marks left out.
    QString out;
    // Index just past the last mark removed; the text before it has been dealt with. For "a",
    // U+200B, "b", the mark at index 1 appends "a" and sets kept to 2, and the append after the
    // loop adds "b".
    qsizetype kept = 0;
    const qsizetype size = clean.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = clean[i].unicode();
        if (c < 0xAD)
            continue;
        // For a pair, i moves on to the low half while begin stays on the high one, so both halves
        // are dropped together. A lone surrogate matches no mark and stays.
        const qsizetype begin = i;
        if (clean[i].isHighSurrogate() && i + 1 < size && clean[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(clean[i].unicode(), clean[i + 1].unicode());
            ++i;
        }
        if (!isInvisibleMark(c))
            continue;
        if (out.isEmpty())
            out.reserve(size);
        out.append(QStringView(clean).sliced(kept, begin - kept));
        kept = i + 1;
    }
    // Removing a mark sets kept to at least 1, so 0 means none was found, as in ordinary accented
    // text.
    if (kept == 0)
        return clean;
    out.append(QStringView(clean).sliced(kept));
    return out;
}

QByteArray JSONValue::encoded() const
{
    std::string out;
    write(*this, out);
    return QByteArray::fromStdString(out);
}
