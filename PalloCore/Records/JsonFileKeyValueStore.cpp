#include "PalloCore/Records/JsonFileKeyValueStore.h"

#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Records/PreferencesLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The document: {"format": 1, "values": {"<key>": {"type": "<type>", "value": <value>}, ...}} with
// the types "bool", "int" (signed 64-bit), "double" (a number, or "nan", "inf", "-inf"), "string",
// "strings" (an array of strings) and "data" (base64 text).

namespace {

using JsonCodec::Json;

constexpr int kFormat = 1;

namespace Type {
constexpr const char *boolean = "bool";
constexpr const char *integer = "int";
constexpr const char *real = "double";
constexpr const char *string = "string";
constexpr const char *strings = "strings";
constexpr const char *data = "data";
} // namespace Type

// The value as the store keeps it (one QVariant type per stored type), or an invalid QVariant
// when its type cannot be stored.
QVariant normalized(const QVariant &value)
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

QString notSaved(const QString &reason)
{
    return QCoreApplication::translate("JsonFileKeyValueStore", "Settings aren't saved: %1").arg(reason);
}

std::string stdText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// A preferences file is small; anything larger is not one, and reading it would hold up the start.
constexpr qint64 kMaxFileBytes = qint64(64) * 1024 * 1024;

QByteArray readPreferencesFile(const QString &path)
{
    return PrivateFiles::readRegularFile(
        path, kMaxFileBytes,
        StoreError(QStringLiteral("Could not read %1: it is larger than a preferences file can be.").arg(path)));
}

// Whether `bytes` are a preferences document of this format (its entries may still be unreadable).
bool isPreferencesDocument(const QByteArray &bytes)
{
    try {
        const Json document = JsonCodec::parse(bytes);
        return document.is_object() && document.contains("values") && document.at("values").is_object() &&
               document.contains("format") && document.at("format").is_number_integer() &&
               JsonCodec::requireInt(document.at("format")) == kFormat;
    } catch (const DecodeError &) {
        return false;
    }
}

// Whether the file at `target` (where a link in place of the preferences file points) is a
// preferences file: saves then go through the link.
bool isPreferencesFile(const QString &target)
{
    try {
        return isPreferencesDocument(readPreferencesFile(target));
    } catch (const StoreError &) {
        return false;
    }
}

} // namespace

JsonFileKeyValueStore::JsonFileKeyValueStore(const QString &path) : m_path(path) { load(); }

QString JsonFileKeyValueStore::defaultPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Pallo/preferences.json");
}

bool JsonFileKeyValueStore::persists() const
{
    QMutexLocker locker(&m_lock);
    return m_problem.isEmpty();
}

QString JsonFileKeyValueStore::persistenceProblem() const
{
    QMutexLocker locker(&m_lock);
    return m_problem;
}

void JsonFileKeyValueStore::observePersistence(std::function<void()> observer)
{
    QMutexLocker locker(&m_lock);
    m_observer = std::move(observer);
}

QVariant JsonFileKeyValueStore::object(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return m_values.value(key);
}

void JsonFileKeyValueStore::set(const QVariant &value, const QString &key)
{
    std::function<void()> observer;
    {
        QMutexLocker locker(&m_lock);
        if (value.isValid()) {
            const QVariant stored = normalized(value);
            if (!stored.isValid()) {
                qCCritical(lcPreferences, "refused a value of type %s for the key %s", value.typeName(),
                           qUtf8Printable(key));
                return;
            }
            m_values.insert(key, stored);
        } else {
            m_values.remove(key);
        }
        m_unreadEntries.remove(key);
        if (writeLocked()) {
            observer = m_observer;
        }
    }
    if (observer) {
        observer();
    }
}

QString JsonFileKeyValueStore::loadWarning() const
{
    QMutexLocker locker(&m_lock);
    return m_loadWarning;
}

void JsonFileKeyValueStore::load()
{
    const QFileInfo info(m_path);
    // A link to a preferences file kept elsewhere is saved through; any other link is replaced by
    // the first save, which the user hears of.
    if (info.isSymLink() && PrivateFiles::writtenPath(m_path, isPreferencesFile) == m_path) {
        qCWarning(lcPreferences, "%s is a link to %s, which is not a preferences file: saving replaces the link",
                  qUtf8Printable(m_path), qUtf8Printable(info.symLinkTarget()));
        m_loadWarning = QCoreApplication::translate("JsonFileKeyValueStore",
                                                    "Pallo's settings file is a link to %1, which doesn't hold "
                                                    "Pallo's settings. Pallo's next save puts a file of its own in "
                                                    "place of the link and leaves %1 as it is.")
                            .arg(QDir::toNativeSeparators(info.symLinkTarget()));
    }
    if (!info.exists()) {
        return;
    }
    QByteArray bytes;
    try {
        // Only a regular file: a FIFO in its place would hold up the start for good.
        bytes = readPreferencesFile(m_path);
    } catch (const StoreError &error) {
        qCWarning(lcPreferences, "cannot read %s (%s); preferences stay in memory this time", qUtf8Printable(m_path),
                  qUtf8Printable(error.message()));
        m_mayWrite = false;
        m_problem = notSaved(error.message());
        return;
    }

    try {
        const Json document = JsonCodec::parse(bytes);
        JsonCodec::requireObject(document);
        const qint64 format = JsonCodec::required(document, "format", JsonCodec::requireInt);
        if (format != kFormat) {
            JsonCodec::dataCorrupted(QStringLiteral("Unknown format %1.").arg(format));
        }
        const Json &values = JsonCodec::requireMember(document, "values");
        JsonCodec::inKey("values", [&] { JsonCodec::requireObject(values); });
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QString key = keyText(it.key());
            try {
                m_values.insert(key, decodeEntry(it.value()));
            } catch (const DecodeError &error) {
                m_unreadEntries.insert(key, JsonCodec::dump(it.value()));
                qCWarning(lcPreferences, "ignoring the unreadable preference %s (%s)", qUtf8Printable(key),
                          qUtf8Printable(error.description()));
            }
        }
    } catch (const DecodeError &error) {
        m_values.clear();
        m_unreadEntries.clear();
        // A new name each time (never over an earlier copy), written 0600 like every file of ours.
        const QFileInfo info(m_path);
        const QString aside = PrivateFiles::unusedPath(
            info.absolutePath(),
            info.fileName() + QStringLiteral(".corrupt-") +
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")),
            QString());
        try {
            PrivateFiles::write(aside, bytes);
            qCWarning(lcPreferences,
                      "%s is not a preferences file (%s); copied to %s, starting from defaults",
                      qUtf8Printable(m_path), qUtf8Printable(error.message()), qUtf8Printable(aside));
        } catch (const StoreError &copyError) {
            qCWarning(
                lcPreferences,
                "%s is not a preferences file (%s) and cannot be copied aside (%s); preferences stay in "
                "memory this time",
                qUtf8Printable(m_path), qUtf8Printable(error.message()), qUtf8Printable(copyError.message()));
            m_mayWrite = false;
            m_problem = notSaved(copyError.message());
        }
    }
}

bool JsonFileKeyValueStore::writeLocked()
{
    if (!m_mayWrite) {
        return false;
    }
    // Entries in key order, so the file changes only where a value changed.
    std::vector<std::pair<std::string, Json>> entries;
    entries.reserve(std::size_t(m_values.size() + m_unreadEntries.size()));
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        entries.emplace_back(stdText(it.key()), encodeValue(it.value()));
    }
    for (auto it = m_unreadEntries.cbegin(); it != m_unreadEntries.cend(); ++it) {
        entries.emplace_back(stdText(it.key()), JsonCodec::parse(it.value()));
    }
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json values = Json::object();
    for (auto &[key, value] : entries) {
        values[key] = std::move(value);
    }
    Json document = Json::object();
    document["format"] = kFormat;
    document["values"] = std::move(values);
    const QByteArray bytes = JsonCodec::dump(document, JsonCodec::Layout::pretty) + '\n';

    QString problem;
    try {
        PrivateFiles::ensureDirectory(QFileInfo(m_path).absolutePath());
        PrivateFiles::write(m_path, bytes, isPreferencesFile);
    } catch (const StoreError &error) {
        qCWarning(lcPreferences, "cannot write %s (%s)", qUtf8Printable(m_path),
                  qUtf8Printable(error.message()));
        problem = notSaved(error.message());
    }
    if (problem == m_problem) {
        return false;
    }
    if (problem.isEmpty()) {
        qCInfo(lcPreferences, "%s is written again", qUtf8Printable(m_path));
    }
    m_problem = problem;
    return true;
}
