#include "PalloCore/Common/SimdJsonCodec.h"

#include "PalloCore/Common/LargeBuffers.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace JsonCodec {

static_assert(std::size_t(parsePadding) >= simdjson::SIMDJSON_PADDING);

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
    const std::size_t size = std::size_t(bytes.size());
    // The parser's working memory, some four times the document's size, is first written by this
    // parse: in huge pages, a large document's parse takes a small share of the page faults.
    // (The parse below finds the capacity it needs and allocates nothing more.)
    if (parser.capacity() < size && parser.allocate(size) == simdjson::SUCCESS &&
        parser.doc.allocate(size) == simdjson::SUCCESS) {
        LargeBuffers::adviseHugePages(parser.implementation->structural_indexes.get(), size * sizeof(uint32_t));
        LargeBuffers::adviseHugePages(parser.doc.tape.get(), size * sizeof(uint64_t));
        LargeBuffers::adviseHugePages(parser.doc.string_buf.get(), 5 * size / 3);
    }
    // Bytes read with the parser's padding (LargeBuffers::readToEnd) are parsed where they are;
    // others are copied into a padded buffer of the parser's own.
    const bool padded = LargeBuffers::roomAfter(bytes) >= parsePadding;
    element root;
    if (parser.parse(bytes.constData(), size, !padded).get(root) != simdjson::SUCCESS)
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

std::string_view requireUtf8(const SimdValue &value)
{
    if (!value.element().is_string())
        typeMismatch("a string", value);
    return value.element().get_string().value_unsafe();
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
    if (const std::optional<QDateTime> date = detail::dateFromWrittenForm(utf8))
        return *date;
    return detail::dateFromText(text(utf8));
}

QUuid requireUuid(const SimdValue &value)
{
    if (!value.element().is_string())
        typeMismatch("a string", value);
    const std::string_view utf8 = value.element().get_string().value_unsafe();
    if (const std::optional<QUuid> uuid = detail::uuidFromWrittenForm(utf8))
        return *uuid;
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
