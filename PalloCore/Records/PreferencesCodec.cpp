#include "PalloCore/Records/PreferencesCodec.h"

#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Records/KeyValueStore.h"
#include "PalloCore/Records/PreferencesLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The document: {"format": 1, "values": {"<key>": {"type": "<type>", "value": <value>}, ...}} with
// the types "bool", "int" (signed 64-bit), "double" (a number, or "nan", "inf", "-inf"), "string",
// "strings" (an array of strings) and "data" (base64 text).


namespace {

using JsonCodec::Json;


namespace Type {
constexpr const char *boolean = "bool";
constexpr const char *integer = "int";
constexpr const char *real = "double";
constexpr const char *string = "string";
constexpr const char *strings = "strings";
constexpr const char *data = "data";
} // namespace Type

Json entry(const char *type, Json value)
{
    Json object = Json::object();
    object["type"] = type;
    object["value"] = std::move(value);
    return object;
}

// `value` is already normalized.
Json encodeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return entry(Type::boolean, Json(value.toBool()));
    case QMetaType::LongLong:
        return entry(Type::integer, Json(std::int64_t(value.toLongLong())));
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (std::isnan(number)) {
            return entry(Type::real, Json("nan"));
        }
        if (std::isinf(number)) {
            return entry(Type::real, Json(number > 0 ? "inf" : "-inf"));
        }
        return entry(Type::real, Json(number));
    }
    case QMetaType::QString:
        return entry(Type::string, JsonCodec::string(value.toString()));
    case QMetaType::QStringList:
        return entry(Type::strings, JsonCodec::stringList(value.toStringList()));
    case QMetaType::QByteArray: {
        const QByteArray base64 = value.toByteArray().toBase64();
        return entry(Type::data, Json(std::string(base64.constData(), std::size_t(base64.size()))));
    }
    default:
        Q_UNREACHABLE();
    }
    return Json();
}

double decodeDouble(const Json &value)
{
    if (value.is_string()) {
        const QString text = JsonCodec::requireString(value);
        if (text == QLatin1String("nan")) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (text == QLatin1String("inf")) {
            return std::numeric_limits<double>::infinity();
        }
        if (text == QLatin1String("-inf")) {
            return -std::numeric_limits<double>::infinity();
        }
        JsonCodec::dataCorrupted(QStringLiteral("Unknown special number “%1”.").arg(text));
    }
    return JsonCodec::requireDouble(value);
}

QByteArray decodeData(const Json &value)
{
    const QString text = JsonCodec::requireString(value);
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.toLatin1() != decoded.decoded.toBase64()) {
        JsonCodec::dataCorrupted(QStringLiteral("The byte buffer is not base64 text."));
    }
    return decoded.decoded;
}

// Throws DecodeError when the entry is not one of the six typed values.
QVariant decodeEntry(const Json &object)
{
    JsonCodec::requireObject(object);
    const QString type = JsonCodec::required(object, "type", JsonCodec::requireString);
    const Json &value = JsonCodec::requireMember(object, "value");
    return JsonCodec::inKey("value", [&]() -> QVariant {
        if (type == QLatin1String(Type::boolean)) {
            return QVariant(JsonCodec::requireBool(value));
        }
        if (type == QLatin1String(Type::integer)) {
            return QVariant(JsonCodec::requireInt(value));
        }
        if (type == QLatin1String(Type::real)) {
            return QVariant(decodeDouble(value));
        }
        if (type == QLatin1String(Type::string)) {
            return QVariant(JsonCodec::requireString(value));
        }
        if (type == QLatin1String(Type::strings)) {
            return QVariant(JsonCodec::requireStringList(value));
        }
        if (type == QLatin1String(Type::data)) {
            return QVariant(decodeData(value));
        }
        JsonCodec::dataCorrupted(QStringLiteral("Unknown value type “%1”.").arg(type));
    });
}

QString keyText(const std::string &key) { return JsonCodec::text(key); }

std::string stdText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

} // namespace

// The value as the store keeps it (one QVariant type per stored type), or an invalid QVariant
// when its type cannot be stored.
QVariant PreferencesCodec::normalized(const QVariant &value)
{
    if (const auto b = StoredValue::toBool(value)) {
        return QVariant(*b);
    }
    if (const auto i = StoredValue::toInt64(value)) {
        return QVariant(*i);
    }
    if (const auto d = StoredValue::toDouble(value)) {
        return QVariant(*d);
    }
    if (const auto s = StoredValue::toString(value)) {
        return QVariant(*s);
    }
    if (const auto l = StoredValue::toStringList(value)) {
        return QVariant(*l);
    }
    if (const auto bytes = StoredValue::toData(value)) {
        return QVariant(*bytes);
    }
    return {};
}

// The document of `values` and of the entries kept unread, in key order (so the file changes only
// where a value changed).
QByteArray PreferencesCodec::encodeDocument(const QHash<QString, QVariant> &values,
                                            const QHash<QString, QByteArray> &unread, const QStringList &lineage)
{
    std::vector<std::pair<std::string, Json>> entries;
    entries.reserve(std::size_t(values.size() + unread.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        entries.emplace_back(stdText(it.key()), encodeValue(it.value()));
    }
    for (auto it = unread.cbegin(); it != unread.cend(); ++it) {
        entries.emplace_back(stdText(it.key()), JsonCodec::parse(it.value()));
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json object = Json::object();
    for (auto &[key, value] : entries) {
        object[key] = std::move(value);
    }
    Json document = Json::object();
    document["format"] = format;
    document["values"] = std::move(object);
    if (!lineage.isEmpty()) {
        document["lineage"] = JsonCodec::stringList(lineage);
    }
    return JsonCodec::dump(document, JsonCodec::Layout::pretty) + '\n';
}


// Throws DecodeError when `bytes` are no preferences document of this format.
PreferencesCodec::Document PreferencesCodec::decodeDocument(const QByteArray &bytes)
{
    const Json document = JsonCodec::parse(bytes);
    JsonCodec::requireObject(document);
    const qint64 found = JsonCodec::required(document, "format", JsonCodec::requireInt);
    if (found != format) {
        JsonCodec::dataCorrupted(QStringLiteral("Unknown format %1.").arg(found));
    }
    const Json &values = JsonCodec::requireMember(document, "values");
    JsonCodec::inKey("values", [&] { JsonCodec::requireObject(values); });
    Document decoded;
    if (const auto lineage = document.find("lineage"); lineage != document.end()) {
        try {
            decoded.lineage = JsonCodec::requireStringList(*lineage);
        } catch (const DecodeError &) {
            // A lineage that can't be read says nothing of the file's history: none.
            qCWarning(lcPreferences, "ignoring an unreadable lineage");
        }
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString key = keyText(it.key());
        try {
            decoded.values.insert(key, decodeEntry(it.value()));
        } catch (const DecodeError &error) {
            decoded.unread.insert(key, JsonCodec::dump(it.value()));
            qCWarning(lcPreferences, "ignoring the unreadable preference %s (%s)", qUtf8Printable(key),
                      qUtf8Printable(error.description()));
        }
    }
    return decoded;
}

// The recovery document: the values of `keys` as held, and which of them were removed.
QByteArray PreferencesCodec::encodeRecovery(const QHash<QString, QVariant> &values, const QSet<QString> &keys)
{
    QHash<QString, QVariant> kept;
    QStringList removed;
    for (const QString &key : keys) {
        if (values.contains(key)) {
            kept.insert(key, values.value(key));
        } else {
            removed.append(key);
        }
    }
    removed.sort();
    Json document = JsonCodec::parse(encodeDocument(kept, {}));
    Json gone = Json::array();
    for (const QString &key : std::as_const(removed)) {
        gone.push_back(stdText(key));
    }
    document["removed"] = std::move(gone);
    return JsonCodec::dump(document, JsonCodec::Layout::pretty) + '\n';
}

// The keys a recovery document removes. Throws DecodeError.
QStringList PreferencesCodec::decodeRemoved(const QByteArray &bytes)
{
    const Json document = JsonCodec::parse(bytes);
    if (!document.is_object() || !document.contains("removed")) {
        return {};
    }
    return JsonCodec::inKey("removed", [&] { return JsonCodec::requireStringList(document.at("removed")); });
}

SyncedFile::Verdict PreferencesCodec::judge(const QByteArray &bytes)
{
    try {
        const Json document = JsonCodec::parse(bytes);
        if (document.is_object() && document.contains("values") && document.at("values").is_object() &&
            document.contains("format") && document.at("format").is_number_integer()) {
            const qint64 found = JsonCodec::requireInt(document.at("format"));
            if (found == format) {
                return SyncedFile::Verdict::own;
            }
            if (found > format) {
                return SyncedFile::Verdict::newer;
            }
        }
    } catch (const UserFacingError &) {
    }
    return SyncedFile::Verdict::notOurs;
}

// Two string lists joined (`ours`, then what only `theirs` holds), or nothing when either value is
// no string list.
QVariant PreferencesCodec::joinedLists(const QVariant &ours, const QVariant &theirs)
{
    if (ours.typeId() != QMetaType::QStringList || theirs.typeId() != QMetaType::QStringList) {
        return {};
    }
    QStringList joined = ours.toStringList();
    for (const QString &entry : theirs.toStringList()) {
        if (!joined.contains(entry)) {
            joined.append(entry);
        }
    }
    return joined;
}
