#include "PalloCore/Common/SimdJsonCodec.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace JsonCodec {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

QString typeName(const SimdValue &value)
{
    switch (value.element().type()) {
    case element_type::NULL_VALUE:
        return QStringLiteral("null");
    case element_type::OBJECT:
        return QStringLiteral("an object");
    case element_type::ARRAY:
        return QStringLiteral("an array");
    case element_type::STRING:
        return QStringLiteral("a string");
    case element_type::BOOL:
        return QStringLiteral("a Boolean");
    case element_type::INT64:
    case element_type::UINT64:
        return QStringLiteral("an integer");
    case element_type::DOUBLE:
        return QStringLiteral("a number");
    }
    return QStringLiteral("an unsupported value");
}

[[noreturn]] void typeMismatch(const char *expected, const SimdValue &found)
{
    detail::typeMismatch(expected, typeName(found));
}

bool hasDuplicateKeys(simdjson::dom::object object)
{
    const std::size_t size = object.size();
    if (size < 2)
        return false;
    // Records and their parts hold a dozen keys: comparing each pair is quicker than sorting.
    if (size <= 16) {
        std::string_view keys[16];
        std::size_t count = 0;
        for (const simdjson::dom::key_value_pair member : object) {
            for (std::size_t i = 0; i < count; ++i) {
                if (keys[i] == member.key)
                    return true;
            }
            keys[count++] = member.key;
        }
        return false;
    }
    std::vector<std::string_view> keys;
    keys.reserve(size);
    for (const simdjson::dom::key_value_pair member : object)
        keys.push_back(member.key);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// Whether the general parser would take `value` (opened at `depth`) as simdjson did: no object
// key given twice, no container nested deeper than maxNestingDepth.
bool readsAlike(element value, int depth)
{
    switch (value.type()) {
    case element_type::ARRAY: {
        if (depth >= maxNestingDepth)
            return false;
        // A copy: value_unsafe() on the temporary result refers into it.
        const simdjson::dom::array array = value.get_array().value_unsafe();
        for (const element item : array) {
            if (!readsAlike(item, depth + 1))
                return false;
        }
        return true;
    }
    case element_type::OBJECT: {
        if (depth >= maxNestingDepth)
            return false;
        const simdjson::dom::object object = value.get_object().value_unsafe();
        if (hasDuplicateKeys(object))
            return false;
        for (const simdjson::dom::key_value_pair member : object) {
            if (!readsAlike(member.value, depth + 1))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

std::optional<SimdValue> parseStrict(simdjson::dom::parser &parser, const QByteArray &bytes)
{
    element root;
    // The parser copies the bytes into a padded buffer of its own.
    if (parser.parse(bytes.constData(), std::size_t(bytes.size()), true).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    if (!readsAlike(root, 0))
        return std::nullopt;
    return SimdValue(root);
}

Json toJson(const SimdValue &value)
{
    const std::string text = simdjson::to_string(value.element());
    return parse(QByteArray(text.data(), qsizetype(text.size())));
}

void requireObject(const SimdValue &value)
{
    if (!value.element().is_object())
        typeMismatch("an object", value);
}

void requireArray(const SimdValue &value)
{
    if (!value.element().is_array())
        typeMismatch("an array", value);
}

qint64 requireInt(const SimdValue &value)
{
    const element e = value.element();
    switch (e.type()) {
    case element_type::INT64:
        return e.get_int64().value_unsafe();
    case element_type::UINT64:
        return detail::intFromUnsigned(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return detail::intFromDouble(e.get_double().value_unsafe(),
                                     QString::fromStdString(simdjson::to_string(e)));
    default:
        typeMismatch("an integer", value);
    }
}

int requireInt32(const SimdValue &value) { return detail::int32FromInt(requireInt(value)); }

bool requireBool(const SimdValue &value)
{
    if (!value.element().is_bool())
        typeMismatch("a Boolean", value);
    return value.element().get_bool().value_unsafe();
}

QString requireString(const SimdValue &value)
{
    if (!value.element().is_string())
        typeMismatch("a string", value);
    return text(value.element().get_string().value_unsafe());
}

QStringList requireStringList(const SimdValue &value)
{
    return requireArrayOf(value, [](const SimdValue &element) { return requireString(element); });
}

// The records file holds hundreds of thousands of dates and identifiers, nearly all in the form
// the writer gives them: those are read straight from the parsed bytes, without a text of their
// own; any other form goes the general way, with its rules and messages.

QDateTime requireDate(const SimdValue &value)
{
    if (!value.element().is_string())
        typeMismatch("a string", value);
    const std::string_view utf8 = value.element().get_string().value_unsafe();
    // "yyyy-MM-ddTHH:mm:ssZ"
    if (utf8.size() == 20 && utf8[4] == '-' && utf8[7] == '-' && (utf8[10] == 'T' || utf8[10] == 't') &&
        utf8[13] == ':' && utf8[16] == ':' && (utf8[19] == 'Z' || utf8[19] == 'z')) {
        bool digits = true;
        const auto number = [&](std::size_t at, std::size_t count) {
            int result = 0;
            for (std::size_t i = at; i < at + count; ++i) {
                const unsigned digit = unsigned(utf8[i]) - unsigned('0');
                digits = digits && digit < 10;
                result = result * 10 + int(digit);
            }
            return result;
        };
        const QDate day(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        if (digits && day.isValid() && time.isValid())
            return QDateTime(day, time, Qt::UTC);
    }
    return detail::dateFromText(text(utf8));
}

QUuid requireUuid(const SimdValue &value)
{
    if (!value.element().is_string())
        typeMismatch("a string", value);
    const std::string_view utf8 = value.element().get_string().value_unsafe();
    if (utf8.size() == 36 && utf8[8] == '-' && utf8[13] == '-' && utf8[18] == '-' && utf8[23] == '-') {
        bool hex = true;
        std::size_t at = 0;
        const auto next = [&](int digits) {
            quint32 result = 0;
            for (int i = 0; i < digits; ++i, ++at) {
                if (at == 8 || at == 13 || at == 18 || at == 23)
                    ++at;
                const char c = utf8[at];
                quint32 digit = 16;
                if (c >= '0' && c <= '9')
                    digit = quint32(c - '0');
                else if (c >= 'a' && c <= 'f')
                    digit = quint32(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    digit = quint32(c - 'A' + 10);
                hex = hex && digit < 16;
                result = result << 4 | (digit & 0xF);
            }
            return result;
        };
        const quint32 data1 = next(8);
        const auto data2 = quint16(next(4));
        const auto data3 = quint16(next(4));
        uchar data4[8];
        for (uchar &byte : data4)
            byte = uchar(next(2));
        if (hex)
            return QUuid(data1, data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                         data4[6], data4[7]);
    }
    return detail::uuidFromText(text(utf8));
}

std::optional<SimdValue> member(const SimdValue &object, std::string_view key)
{
    requireObject(object);
    element value;
    if (object.element().get_object().value_unsafe().at_key(key).get(value) != simdjson::SUCCESS ||
        value.is_null())
        return std::nullopt;
    return SimdValue(value);
}

SimdValue requireMember(const SimdValue &object, std::string_view key)
{
    requireObject(object);
    element value;
    if (object.element().get_object().value_unsafe().at_key(key).get(value) != simdjson::SUCCESS)
        detail::missingKey(key);
    if (value.is_null())
        detail::nullValue(key);
    return SimdValue(value);
}

} // namespace JsonCodec
