#pragma once

// Strict JSON reading and writing helpers over nlohmann::json. Codec-internal: include this only
// from codec .cpp files (and codec-internal headers); everything else sees QByteArray/QString and
// the value types.
//
// Reading is strict about types and never coerces: an integer field accepts only an integral
// number that fits (2.7, true, "2", 1e300 and 2^64-1 for a signed 64-bit field all fail), a
// Boolean only true/false, a text only a string. Failures throw DecodeError with a key path.
// Objects are nlohmann::json (std::map): keys are written in byte order, and inserting or finding a
// key costs O(log n), so documents with thousands of members read and write in linear time.
// (ordered_json searches keys linearly and deep-copies members as it grows: quadratic.)

#include "PalloCore/Common/DecodeError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace JsonCodec {

using Json = nlohmann::json;

// --- Documents -------------------------------------------------------------------------------

// The deepest nesting of arrays and objects a document may have; far above what any of the
// project's formats use.
constexpr int maxNestingDepth = 64;

// The zero bytes a document read for the records file's parser carries past its end
// (StoreFile::read), so that the parser reads it where it lies instead of copying it.
constexpr qsizetype parsePadding = 64;

// Parses a whole document. Throws DecodeError at the top level, with the project's own message,
// for malformed JSON, a number beyond a double's range, an object key given twice and nesting
// deeper than `maxDepth` (a value that stands `n` levels down in a larger document may nest
// maxNestingDepth - n deep).
Json parse(const QByteArray &bytes, int maxDepth = maxNestingDepth);
// A key or string of a parsed document as text: leading U+FEFF characters are kept, not dropped.
QString text(std::string_view utf8);
enum class Layout { compact, pretty };
// Serialises `value`. Keys come out in UTF-8 byte order, recursively (`sortKeys` states that a
// caller relies on it: a sorted-key export).
// Pretty output is indented by two spaces. Text is written as UTF-8, never escaped to ASCII.
QByteArray dump(const Json &value, Layout layout = Layout::compact, bool sortKeys = false);
Json sortedKeys(const Json &value);

// --- Writing -----------------------------------------------------------------------------------

Json string(const QString &text);
Json stringList(const QStringList &texts);
Json date(const QDateTime &date); // ISO-8601 UTC, whole seconds
Json uuid(const QUuid &uuid);     // upper-case hyphenated text
// Puts `value` under `key` only when present.
void putIfPresent(Json &object, const char *key, const std::optional<QString> &value);
// Puts `value` under `key`, or JSON null when absent.
void putOrNull(Json &object, const char *key, const std::optional<QString> &value);

// --- Reading single values (the value must not be null) --------------------------------------

void requireObject(const Json &value);
void requireArray(const Json &value);
qint64 requireInt(const Json &value);
int requireInt32(const Json &value);
bool requireBool(const Json &value);
double requireDouble(const Json &value);
QString requireString(const Json &value);
// A string value's UTF-8 bytes, without a text of their own: for values matched against a few
// known words. Valid while `value` lives.
std::string_view requireUtf8(const Json &value);
QStringList requireStringList(const Json &value);
QDateTime requireDate(const Json &value); // ISO-8601 with a zone; a fraction is kept
QUuid requireUuid(const Json &value);

// --- Reading members of an object -------------------------------------------------------------

// The member under `key`, or nullptr when the key is absent or its value is null.
const Json *member(const Json &object, std::string_view key);
// The member under `key`; throws "missing key" when absent and "value is null" when null.
const Json &requireMember(const Json &object, std::string_view key);

// Runs `read` and prefixes the path of any DecodeError it throws with `key`.
template <typename F> auto inKey(std::string_view key, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const DecodeError &error) {
        throw error.nested(QString::fromUtf8(key.data(), qsizetype(key.size())));
    }
}
// The same for the element at `index` of an array ("[index]").
template <typename F> auto atIndex(qsizetype index, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const DecodeError &error) {
        throw error.nested(QStringLiteral("[%1]").arg(index));
    }
}

// The member readers below serve every value type with the helpers above (Json here,
// SimdValue in SimdJsonCodec.h for the records file): `read` takes the value type.

// Required member read with `read(const Json &)`, path-prefixed.
template <typename V, typename F>
auto required(const V &object, std::string_view key, F &&read) -> decltype(read(object))
{
    const auto &value = requireMember(object, key);
    return inKey(key, [&] { return read(value); });
}
// Optional member: absent or null gives nothing.
template <typename V, typename F>
auto optional(const V &object, std::string_view key, F &&read) -> std::optional<decltype(read(object))>
{
    const auto value = member(object, key);
    if (!value)
        return std::nullopt;
    return inKey(key, [&] { return read(*value); });
}
// Optional member with a default for absent or null.
template <typename V, typename F, typename T>
auto optionalOr(const V &object, std::string_view key, F &&read, T fallback) -> decltype(read(object))
{
    const auto value = member(object, key);
    if (!value)
        return fallback;
    return inKey(key, [&] { return read(*value); });
}

// A list member read element by element, each failure path-prefixed with its index.
template <typename V, typename F> auto requireArrayOf(const V &value, F &&readElement)
{
    requireArray(value);
    QList<decltype(readElement(value))> result;
    result.reserve(qsizetype(value.size()));
    qsizetype index = 0;
    for (const auto &element : value) {
        result.append(atIndex(index, [&] { return readElement(element); }));
        ++index;
    }
    return result;
}

// A DecodeError for a present value whose content is unusable (an unknown raw value).
[[noreturn]] void dataCorrupted(const QString &description);

// The rules and messages the helpers share across value types.
namespace detail {
[[noreturn]] void typeMismatch(const char *expected, const QString &found);
qint64 intFromUnsigned(std::uint64_t number);
// `written` is the number as text, for the message.
qint64 intFromDouble(double number, const QString &written);
int int32FromInt(qint64 number);
QDateTime dateFromText(const QString &text);
QUuid uuidFromText(const QString &text);
// The forms the writer gives, "yyyy-MM-ddTHH:mm:ssZ" and "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", read
// straight from a value's UTF-8 bytes without a text of their own (a records file holds hundreds of
// thousands); nothing for any other form, which then goes through dateFromText/uuidFromText.
std::optional<QDateTime> dateFromWrittenForm(std::string_view utf8);
std::optional<QUuid> uuidFromWrittenForm(std::string_view utf8);
[[noreturn]] void missingKey(std::string_view key);
[[noreturn]] void nullValue(std::string_view key);
} // namespace detail

} // namespace JsonCodec
