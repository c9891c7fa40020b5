#include "PalloCore/Common/JsonCodec.h"

#include "PalloCore/Common/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace JsonCodec {

namespace {

QString typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::object:
        return QStringLiteral("an object");
    case Json::value_t::array:
        return QStringLiteral("an array");
    case Json::value_t::string:
        return QStringLiteral("a string");
    case Json::value_t::boolean:
        return QStringLiteral("a Boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("an integer");
    case Json::value_t::number_float:
        return QStringLiteral("a number");
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return QStringLiteral("an unsupported value");
}

[[noreturn]] void typeMismatch(const char *expected, const Json &found)
{
    detail::typeMismatch(expected, typeName(found));
}

// QString::fromUtf8 drops a leading U+FEFF: a stored text that begins with any number of them must
// read back unchanged, or each load would take one off (and change a profile's content hash or a
// record's id). They are counted off first; the rest starts with none.
QString fromStd(std::string_view text)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    qsizetype marks = 0;
    while (text.starts_with(bom)) {
        text.remove_prefix(bom.size());
        ++marks;
    }
    const QString rest = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return marks == 0 ? rest : QString(marks, QChar(0xFEFF)) + rest;
}

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// Builds the document from the parser's events, refusing what the library would accept: an
// object key given twice (the library keeps the last silently), nesting deeper than
// `maxNestingDepth` (deep documents cost quadratic time to write back and unbounded stack in
// recursive code), and numbers beyond a double's range.
class StrictBuilder {
public:
    StrictBuilder(Json &root, int maxDepth) : m_root(root), m_maxDepth(maxDepth) {}

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return place(Json(value)); }
    bool string(Json::string_t &value) { return place(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t &key)
    {
        auto &members = m_open.back()->get_ref<Json::object_t &>();
        const auto [it, inserted] = members.try_emplace(key);
        if (!inserted) {
            throw DecodeError(
                QString(),
                QStringLiteral("The key “%1” appears more than once in one object.").arg(text(key)));
        }
        m_member = &it->second;
        return true;
    }
    bool end_object()
    {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array()
    {
        m_open.pop_back();
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t position, const std::string &, const Exception &error)
    {
        // 406: a number the lexer read but a double cannot hold ("1e400").
        if (error.id == 406) {
            throw DecodeError(QString(),
                              QStringLiteral("The data holds a number too large to read (at byte %1).")
                                  .arg(qulonglong(position)));
        }
        throw DecodeError(
            QString(), QStringLiteral("The data isn't valid JSON (at byte %1).").arg(qulonglong(position)));
    }

private:
    bool place(Json &&value)
    {
        placed(std::move(value));
        return true;
    }
    Json *placed(Json &&value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json &container = *m_open.back();
        if (container.is_array()) {
            auto &elements = container.get_ref<Json::array_t &>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_member = std::move(value);
        return m_member;
    }
    bool open(Json &&container)
    {
        if (m_open.size() >= std::size_t(std::max(m_maxDepth, 0))) {
            throw DecodeError(
                QString(),
                QStringLiteral("The data is nested more than %1 levels deep.").arg(maxNestingDepth));
        }
        m_open.push_back(placed(std::move(container)));
        return true;
    }

    Json &m_root;
    int m_maxDepth;
    std::vector<Json *> m_open; // the arrays and objects being filled, innermost last
    Json *m_member = nullptr;   // the member the next value of the innermost object goes to
};

} // namespace

QString text(std::string_view utf8) { return fromStd(utf8); }

Json parse(const QByteArray &bytes, int maxDepth)
{
    Json root;
    StrictBuilder builder(root, maxDepth);
    try {
        Json::sax_parse(bytes.cbegin(), bytes.cend(), &builder);
    } catch (const Json::exception &) {
        // The parser reports through the builder; anything else the library throws is still bad data.
        throw DecodeError(QString(), QStringLiteral("The data isn't valid JSON."));
    }
    return root;
}

Json sortedKeys(const Json &value)
{
    if (value.is_object()) {
        std::vector<std::string> keys;
        keys.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        Json result = Json::object();
        for (const std::string &key : keys)
            result[key] = sortedKeys(value.at(key));
        return result;
    }
    if (value.is_array()) {
        Json result = Json::array();
        for (const Json &element : value)
            result.push_back(sortedKeys(element));
        return result;
    }
    return value;
}

QByteArray dump(const Json &value, Layout layout, bool sortKeys)
{
    const int indent = layout == Layout::pretty ? 2 : -1;
    // nlohmann::json keeps object keys in a std::map, already sorted: no copy needed.
    constexpr bool keysAlwaysSorted = std::is_same_v<Json, nlohmann::json>;
    const std::string text =
        sortKeys && !keysAlwaysSorted ? sortedKeys(value).dump(indent) : value.dump(indent);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json string(const QString &text) { return Json(toStd(text)); }

Json stringList(const QStringList &texts)
{
    Json result = Json::array();
    for (const QString &text : texts)
        result.push_back(string(text));
    return result;
}

Json date(const QDateTime &date) { return string(Text::isoDateText(date)); }

Json uuid(const QUuid &uuid) { return string(Text::uuidText(uuid)); }

void putIfPresent(Json &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = string(*value);
}

void putOrNull(Json &object, const char *key, const std::optional<QString> &value)
{
    object[key] = value ? string(*value) : Json(nullptr);
}

void requireObject(const Json &value)
{
    if (!value.is_object())
        typeMismatch("an object", value);
}

void requireArray(const Json &value)
{
    if (!value.is_array())
        typeMismatch("an array", value);
}

qint64 requireInt(const Json &value)
{
    if (value.is_number_unsigned())
        return detail::intFromUnsigned(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float())
        return detail::intFromDouble(value.get<double>(), QString::fromStdString(value.dump()));
    typeMismatch("an integer", value);
}

int requireInt32(const Json &value) { return detail::int32FromInt(requireInt(value)); }

bool requireBool(const Json &value)
{
    if (!value.is_boolean())
        typeMismatch("a Boolean", value);
    return value.get<bool>();
}

double requireDouble(const Json &value)
{
    if (!value.is_number())
        typeMismatch("a number", value);
    return value.get<double>();
}

QString requireString(const Json &value)
{
    if (!value.is_string())
        typeMismatch("a string", value);
    return fromStd(value.get_ref<const std::string &>());
}

std::string_view requireUtf8(const Json &value)
{
    if (!value.is_string())
        typeMismatch("a string", value);
    return value.get_ref<const std::string &>();
}

QStringList requireStringList(const Json &value)
{
    return requireArrayOf(value, [](const Json &element) { return requireString(element); });
}

QDateTime requireDate(const Json &value) { return detail::dateFromText(requireString(value)); }

QUuid requireUuid(const Json &value) { return detail::uuidFromText(requireString(value)); }

const Json *member(const Json &object, std::string_view key)
{
    requireObject(object);
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json &requireMember(const Json &object, std::string_view key)
{
    requireObject(object);
    const auto it = object.find(std::string(key));
    if (it == object.end())
        detail::missingKey(key);
    if (it->is_null())
        detail::nullValue(key);
    return *it;
}

void dataCorrupted(const QString &description) { throw DecodeError(QString(), description); }

namespace detail {

void typeMismatch(const char *expected, const QString &found)
{
    throw DecodeError(QString(),
                      QStringLiteral("Expected %1 but found %2.").arg(QLatin1String(expected), found));
}

qint64 intFromUnsigned(std::uint64_t number)
{
    if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
        throw DecodeError(QString(), QStringLiteral("The number %1 does not fit in a 64-bit integer.").arg(number));
    return qint64(number);
}

qint64 intFromDouble(double number, const QString &written)
{
    // An integral number written with a fraction or exponent ("2.0", "1e3") reads exactly;
    // anything with a fractional part or out of range fails rather than being rounded.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::isfinite(number) && std::trunc(number) == number && number >= -limit && number < limit)
        return qint64(number);
    throw DecodeError(QString(), QStringLiteral("The number %1 is not an integer in range.").arg(written));
}

int int32FromInt(qint64 number)
{
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw DecodeError(QString(), QStringLiteral("The number %1 does not fit in a 32-bit integer.").arg(number));
    return int(number);
}

QDateTime dateFromText(const QString &text)
{
    const std::optional<QDateTime> date = Text::parseIsoDate(text);
    if (!date)
        throw DecodeError(
            QString(), QStringLiteral("Expected date string to be ISO8601-formatted, found “%1”.").arg(text));
    return *date;
}

std::optional<QDateTime> dateFromWrittenForm(std::string_view utf8)
{
    if (utf8.size() != 20 || utf8[4] != '-' || utf8[7] != '-' || (utf8[10] != 'T' && utf8[10] != 't') ||
        utf8[13] != ':' || utf8[16] != ':' || (utf8[19] != 'Z' && utf8[19] != 'z'))
        return std::nullopt;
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
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (!digits || !day.isValid() || hour >= 24 || minute >= 60 || second >= 60)
        return std::nullopt;
    constexpr qint64 julianDayOf1970 = 2440588;
    const qint64 seconds = (day.toJulianDay() - julianDayOf1970) * 86400 + hour * 3600 + minute * 60 + second;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

std::optional<QUuid> uuidFromWrittenForm(std::string_view utf8)
{
    // Where each of the 16 bytes' two digits stand.
    static constexpr std::array<unsigned char, 16> byteAt{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    static constexpr std::array<unsigned char, 256> digitValue = [] {
        std::array<unsigned char, 256> table{};
        table.fill(16);
        for (int c = '0'; c <= '9'; ++c)
            table[std::size_t(c)] = static_cast<unsigned char>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            table[std::size_t(c)] = static_cast<unsigned char>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c)
            table[std::size_t(c)] = static_cast<unsigned char>(c - 'A' + 10);
        return table;
    }();
    if (utf8.size() != 36 || utf8[8] != '-' || utf8[13] != '-' || utf8[18] != '-' || utf8[23] != '-')
        return std::nullopt;
    std::array<char, 16> bytes{};
    unsigned invalid = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned high = digitValue[static_cast<unsigned char>(utf8[byteAt[i]])];
        const unsigned low = digitValue[static_cast<unsigned char>(utf8[byteAt[i] + 1])];
        invalid |= high | low;
        bytes[i] = static_cast<char>(high << 4 | (low & 0xF));
    }
    if (invalid >= 16)
        return std::nullopt;
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

QUuid uuidFromText(const QString &text)
{
    const std::optional<QUuid> uuid = Text::parseUuid(text);
    if (!uuid)
        throw DecodeError(
            QString(), QStringLiteral("Attempted to decode UUID from invalid UUID string “%1”.").arg(text));
    return *uuid;
}

void missingKey(std::string_view key)
{
    throw DecodeError(QString(), QStringLiteral("No value associated with key “%1”.")
                                     .arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
}

void nullValue(std::string_view key)
{
    throw DecodeError(QString::fromUtf8(key.data(), qsizetype(key.size())),
                      QStringLiteral("Expected a value but found null instead."));
}

} // namespace detail

} // namespace JsonCodec
