#include "PalloCore/Records/RecordCodec.h"

#include "PalloCore/Common/JsonWriter.h"
#include "PalloCore/Common/SimdJsonCodec.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/RecordJson.h"

using JsonCodec::Json;

namespace {

// The readers below are templates over the value type (Json, or SimdValue for the records file):
// one set of rules, whichever parser read the document. The helpers are overloaded per value
// type, so they are passed on as these generic function objects.
constexpr auto readString = [](const auto &value) { return JsonCodec::requireString(value); };
constexpr auto readInt = [](const auto &value) { return JsonCodec::requireInt(value); };
constexpr auto readInt32 = [](const auto &value) { return JsonCodec::requireInt32(value); };
constexpr auto readBool = [](const auto &value) { return JsonCodec::requireBool(value); };
constexpr auto readUuid = [](const auto &value) { return JsonCodec::requireUuid(value); };
constexpr auto readStringList = [](const auto &value) { return JsonCodec::requireStringList(value); };
constexpr auto readDate = [](const auto &value) { return Text::wholeSeconds(JsonCodec::requireDate(value)); };

template <typename V> std::optional<QString> optionalString(const V &object, std::string_view key)
{
    return JsonCodec::optional(object, key, readString);
}

} // namespace

namespace RecordJson {

template <typename V> Details detailsFromJsonValue(const V &json);
template <typename V> BriefingCache briefingCacheFromJsonValue(const V &json);
template <typename V> FieldChange fieldChangeFromJsonValue(const V &json);
template <typename V> Interaction interactionFromJsonValue(const V &json);
template <typename V> Interaction::Source sourceFromJsonValue(const V &json);
template <typename V> QuickLink quickLinkFromJsonValue(const V &json);
template <typename V> DateComponents dateComponentsFromJsonValue(const V &json);

// --- PalloRecord -----------------------------------------------------------------------------

Json toJson(const PalloRecord &record)
{
    Json object = Json::object();
    object["schema"] = record.schema;
    object["tags"] = JsonCodec::stringList(record.tags);
    Json links = Json::array();
    for (const QuickLink &link : record.links)
        links.push_back(toJson(link));
    object["links"] = std::move(links);
    object["details"] = toJson(record.details);
    object["birthday"] = record.birthday ? toJson(*record.birthday) : Json(nullptr);
    JsonCodec::putOrNull(object, "messageHandle", record.messageHandle);
    JsonCodec::putOrNull(object, "findMyURL", record.findMyURL);
    JsonCodec::putOrNull(object, "gmailTemplate", record.gmailTemplate);
    object["about"] = JsonCodec::string(record.about);
    Json interactions = Json::array();
    for (const Interaction &interaction : record.interactions)
        interactions.push_back(toJson(interaction));
    object["interactions"] = std::move(interactions);
    Json changes = Json::array();
    for (const FieldChange &change : record.changes)
        changes.push_back(toJson(change));
    object["changes"] = std::move(changes);
    object["aiCloudOptOut"] = record.aiCloudOptOut;
    object["briefingCache"] = record.briefingCache ? toJson(*record.briefingCache) : Json(nullptr);
    object["updatedAt"] = JsonCodec::date(record.updatedAt);
    return object;
}

template <typename V> PalloRecord recordFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    PalloRecord record;
    record.schema = optionalOr(json, "schema", readInt, PalloRecord::currentSchema);
    record.tags = optionalOr(json, "tags", readStringList, QStringList());
    record.links = optionalOr(
        json, "links", [](const auto &value) { return requireArrayOf(value, [](const auto &e) { return quickLinkFromJsonValue(e); }); },
        QList<QuickLink>());
    record.details = optionalOr(json, "details", [](const auto &value) { return detailsFromJsonValue(value); }, Details());
    record.birthday = optional(json, "birthday", [](const auto &value) { return dateComponentsFromJsonValue(value); });
    record.messageHandle = optionalString(json, "messageHandle");
    record.findMyURL = optionalString(json, "findMyURL");
    record.gmailTemplate = optionalString(json, "gmailTemplate");
    record.about = optionalOr(json, "about", readString, QString());
    record.interactions = optionalOr(
        json, "interactions", [](const auto &value) { return requireArrayOf(value, [](const auto &e) { return interactionFromJsonValue(e); }); },
        QList<Interaction>());
    record.changes = optionalOr(
        json, "changes", [](const auto &value) { return requireArrayOf(value, [](const auto &e) { return fieldChangeFromJsonValue(e); }); },
        QList<FieldChange>());
    record.aiCloudOptOut = optionalOr(json, "aiCloudOptOut", readBool, false);
    record.briefingCache = optional(json, "briefingCache", [](const auto &value) { return briefingCacheFromJsonValue(value); });
    // A record without a stored time gets the time it was read.
    record.updatedAt =
        optional(json, "updatedAt", readDate).value_or(Text::wholeSeconds(QDateTime::currentDateTimeUtc()));
    return record;
}

Json toJson(const RecordCodec::RecordMap &records)
{
    Json object = Json::object();
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        object[it.key().toStdString()] = toJson(it.value());
    return object;
}

RecordCodec::RecordMap recordsFromJson(const Json &json)
{
    JsonCodec::requireObject(json);
    RecordCodec::RecordMap records;
    for (auto it = json.begin(); it != json.end(); ++it)
        records.insert(JsonCodec::text(it.key()),
                       JsonCodec::inKey(it.key(), [&] { return recordFromJson(it.value()); }));
    return records;
}

// --- Details, BriefingCache, FieldChange -------------------------------------------------------

Json toJson(const Details &details)
{
    Json object = Json::object();
    JsonCodec::putIfPresent(object, "company", details.company);
    JsonCodec::putIfPresent(object, "jobTitle", details.jobTitle);
    JsonCodec::putIfPresent(object, "team", details.team);
    JsonCodec::putIfPresent(object, "workLocation", details.workLocation);
    JsonCodec::putIfPresent(object, "school", details.school);
    JsonCodec::putIfPresent(object, "major", details.major);
    JsonCodec::putIfPresent(object, "graduationYear", details.graduationYear);
    JsonCodec::putIfPresent(object, "howWeMet", details.howWeMet);
    JsonCodec::putIfPresent(object, "mutuals", details.mutuals);
    JsonCodec::putIfPresent(object, "hometown", details.hometown);
    JsonCodec::putIfPresent(object, "currentCity", details.currentCity);
    JsonCodec::putIfPresent(object, "email", details.email);
    return object;
}

template <typename V> Details detailsFromJsonValue(const V &json)
{
    JsonCodec::requireObject(json);
    Details details;
    details.company = optionalString(json, "company");
    details.jobTitle = optionalString(json, "jobTitle");
    details.team = optionalString(json, "team");
    details.workLocation = optionalString(json, "workLocation");
    details.school = optionalString(json, "school");
    details.major = optionalString(json, "major");
    details.graduationYear = optionalString(json, "graduationYear");
    details.howWeMet = optionalString(json, "howWeMet");
    details.mutuals = optionalString(json, "mutuals");
    details.hometown = optionalString(json, "hometown");
    details.currentCity = optionalString(json, "currentCity");
    details.email = optionalString(json, "email");
    return details;
}

Json toJson(const BriefingCache &briefing)
{
    Json object = Json::object();
    object["contentHash"] = JsonCodec::string(briefing.contentHash);
    object["summary"] = JsonCodec::string(briefing.summary);
    object["opener"] = JsonCodec::string(briefing.opener);
    object["generatedAt"] = JsonCodec::date(briefing.generatedAt);
    object["model"] = JsonCodec::string(briefing.model);
    object["leftDevice"] = briefing.leftDevice;
    object["providerName"] = JsonCodec::string(briefing.providerName);
    return object;
}

template <typename V> BriefingCache briefingCacheFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    BriefingCache briefing;
    briefing.contentHash = required(json, "contentHash", readString);
    briefing.summary = required(json, "summary", readString);
    briefing.opener = required(json, "opener", readString);
    briefing.generatedAt = required(json, "generatedAt", readDate);
    briefing.model = required(json, "model", readString);
    briefing.leftDevice = optionalOr(json, "leftDevice", readBool, false);
    briefing.providerName = optionalOr(json, "providerName", readString, QString());
    return briefing;
}

Json toJson(const FieldChange &change)
{
    Json object = Json::object();
    object["id"] = JsonCodec::uuid(change.id);
    object["date"] = JsonCodec::date(change.date);
    object["field"] = JsonCodec::string(change.field);
    JsonCodec::putIfPresent(object, "old", change.old);
    JsonCodec::putIfPresent(object, "new", change.new_);
    object["source"] = toJson(change.source);
    return object;
}

template <typename V> FieldChange fieldChangeFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    FieldChange change;
    change.id = required(json, "id", readUuid);
    change.date = required(json, "date", readDate);
    change.field = required(json, "field", readString);
    change.old = optionalString(json, "old");
    change.new_ = optionalString(json, "new");
    change.source = required(json, "source", [](const auto &value) { return sourceFromJsonValue(value); });
    return change;
}

// --- Interaction and its source, QuickLink ------------------------------------------------------

Json toJson(const Interaction &interaction)
{
    Json object = Json::object();
    object["id"] = JsonCodec::uuid(interaction.id);
    object["date"] = JsonCodec::date(interaction.date);
    object["kind"] = JsonCodec::string(Interaction::rawValue(interaction.kind));
    object["text"] = JsonCodec::string(interaction.text);
    JsonCodec::putIfPresent(object, "calendarEventHash", interaction.calendarEventHash());
    if (const std::optional<QStringList> &aliases = interaction.calendarEventAliases())
        object["calendarEventAliases"] = JsonCodec::stringList(*aliases);
    object["source"] = toJson(interaction.source);
    return object;
}

template <typename V> Interaction interactionFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    Interaction interaction;
    interaction.id = required(json, "id", readUuid);
    interaction.date = required(json, "date", readDate);
    interaction.kind = required(json, "kind", [](const auto &value) {
        const std::string_view raw = requireUtf8(value);
        const std::optional<Interaction::Kind> kind = Interaction::kindFromRawValue(QUtf8StringView(raw));
        if (!kind)
            dataCorrupted(
                QStringLiteral("Cannot initialize Interaction.Kind from invalid String value %1").arg(text(raw)));
        return *kind;
    });
    interaction.text = required(json, "text", readString);
    interaction.setCalendarEventHash(optionalString(json, "calendarEventHash"));
    interaction.setCalendarEventAliases(optional(json, "calendarEventAliases", readStringList));
    interaction.source = required(json, "source", [](const auto &value) { return sourceFromJsonValue(value); });
    return interaction;
}

Json toJson(const Interaction::Source &source)
{
    Json object = Json::object();
    object["kind"] = JsonCodec::string(Interaction::sourceKindText(source.kind));
    if (source.kind == Interaction::Source::Case::ai)
        object["model"] = JsonCodec::string(source.model());
    return object;
}

template <typename V> Interaction::Source sourceFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    const std::string_view kind = required(json, "kind", [](const auto &value) { return requireUtf8(value); });
    if (kind == "user")
        return Interaction::Source::user();
    if (kind == "auto")
        return Interaction::Source::auto_();
    if (kind == "ai")
        return Interaction::Source::ai(required(json, "model", readString));
    return inKey("kind", [&]() -> Interaction::Source {
        dataCorrupted(QStringLiteral("Unknown Interaction.Source kind: ") + text(kind));
    });
}

Json toJson(const QuickLink &link)
{
    Json object = Json::object();
    object["id"] = JsonCodec::uuid(link.id);
    object["kind"] = JsonCodec::string(QuickLink::rawValue(link.kind));
    object["title"] = JsonCodec::string(link.title);
    object["url"] = JsonCodec::string(link.url);
    return object;
}

template <typename V> QuickLink quickLinkFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    QuickLink link;
    link.id = required(json, "id", readUuid);
    link.kind = required(json, "kind", [](const auto &value) {
        const std::string_view raw = requireUtf8(value);
        const std::optional<QuickLink::Kind> kind = QuickLink::kindFromRawValue(QUtf8StringView(raw));
        if (!kind)
            dataCorrupted(
                QStringLiteral("Cannot initialize QuickLink.Kind from invalid String value %1").arg(text(raw)));
        return *kind;
    });
    link.title = required(json, "title", readString);
    link.url = required(json, "url", readString);
    return link;
}

// --- DateComponents, Tag, LabeledValue -----------------------------------------------------------

Json toJson(const DateComponents &components)
{
    Json object = Json::object();
    if (components.year)
        object["year"] = *components.year;
    if (components.month)
        object["month"] = *components.month;
    if (components.day)
        object["day"] = *components.day;
    return object;
}

template <typename V> DateComponents dateComponentsFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    DateComponents components;
    components.year = optional(json, "year", readInt32);
    components.month = optional(json, "month", readInt32);
    components.day = optional(json, "day", readInt32);
    return components;
}

Json toJson(const Tag &tag)
{
    Json object = Json::object();
    object["id"] = JsonCodec::string(tag.id);
    object["name"] = JsonCodec::string(tag.name);
    object["colorIndex"] = tag.colorIndex;
    object["isDefault"] = tag.isDefault;
    return object;
}

template <typename V> Tag tagFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    Tag tag;
    tag.id = required(json, "id", readString);
    tag.name = required(json, "name", readString);
    tag.colorIndex = required(json, "colorIndex", readInt32);
    tag.isDefault = required(json, "isDefault", readBool);
    return tag;
}

Json toJson(const LabeledValue &value)
{
    Json object = Json::object();
    object["label"] = JsonCodec::string(value.label);
    object["value"] = JsonCodec::string(value.value);
    return object;
}

template <typename V> LabeledValue labeledValueFromJsonValue(const V &json)
{
    using namespace JsonCodec;
    requireObject(json);
    LabeledValue value;
    value.label = required(json, "label", readString);
    value.value = required(json, "value", readString);
    return value;
}


// --- Streaming ---------------------------------------------------------------------------------
// Each object's keys in UTF-8 byte order, the order toJson's objects are written in.

namespace {

void writeIfPresent(JsonWriter &writer, std::string_view key, const std::optional<QString> &value)
{
    if (value) {
        writer.key(key);
        writer.string(*value);
    }
}

void write(JsonWriter &writer, const Interaction::Source &source)
{
    writer.beginObject();
    writer.key("kind");
    writer.string(Interaction::sourceKindText(source.kind));
    if (source.kind == Interaction::Source::Case::ai) {
        writer.key("model");
        writer.string(source.model());
    }
    writer.endObject();
}

void write(JsonWriter &writer, const QuickLink &link)
{
    writer.beginObject();
    writer.key("id");
    writer.uuid(link.id);
    writer.key("kind");
    writer.string(QuickLink::rawValue(link.kind));
    writer.key("title");
    writer.string(link.title);
    writer.key("url");
    writer.string(link.url);
    writer.endObject();
}

void write(JsonWriter &writer, const Details &details)
{
    writer.beginObject();
    writeIfPresent(writer, "company", details.company);
    writeIfPresent(writer, "currentCity", details.currentCity);
    writeIfPresent(writer, "email", details.email);
    writeIfPresent(writer, "graduationYear", details.graduationYear);
    writeIfPresent(writer, "hometown", details.hometown);
    writeIfPresent(writer, "howWeMet", details.howWeMet);
    writeIfPresent(writer, "jobTitle", details.jobTitle);
    writeIfPresent(writer, "major", details.major);
    writeIfPresent(writer, "mutuals", details.mutuals);
    writeIfPresent(writer, "school", details.school);
    writeIfPresent(writer, "team", details.team);
    writeIfPresent(writer, "workLocation", details.workLocation);
    writer.endObject();
}

void write(JsonWriter &writer, const DateComponents &components)
{
    writer.beginObject();
    const auto put = [&](std::string_view key, const std::optional<int> &value) {
        if (value) {
            writer.key(key);
            writer.integer(*value);
        }
    };
    put("day", components.day);
    put("month", components.month);
    put("year", components.year);
    writer.endObject();
}

void write(JsonWriter &writer, const BriefingCache &briefing)
{
    writer.beginObject();
    writer.key("contentHash");
    writer.string(briefing.contentHash);
    writer.key("generatedAt");
    writer.date(briefing.generatedAt);
    writer.key("leftDevice");
    writer.boolean(briefing.leftDevice);
    writer.key("model");
    writer.string(briefing.model);
    writer.key("opener");
    writer.string(briefing.opener);
    writer.key("providerName");
    writer.string(briefing.providerName);
    writer.key("summary");
    writer.string(briefing.summary);
    writer.endObject();
}

void write(JsonWriter &writer, const Interaction &interaction)
{
    writer.beginObject();
    if (const std::optional<QStringList> &aliases = interaction.calendarEventAliases()) {
        writer.key("calendarEventAliases");
        writer.beginArray();
        for (const QString &alias : *aliases)
            writer.string(alias);
        writer.endArray();
    }
    writeIfPresent(writer, "calendarEventHash", interaction.calendarEventHash());
    writer.key("date");
    writer.date(interaction.date);
    writer.key("id");
    writer.uuid(interaction.id);
    writer.key("kind");
    writer.string(Interaction::rawValue(interaction.kind));
    writer.key("source");
    write(writer, interaction.source);
    writer.key("text");
    writer.string(interaction.text);
    writer.endObject();
}

void write(JsonWriter &writer, const FieldChange &change)
{
    writer.beginObject();
    writer.key("date");
    writer.date(change.date);
    writer.key("field");
    writer.string(change.field);
    writer.key("id");
    writer.uuid(change.id);
    writeIfPresent(writer, "new", change.new_);
    writeIfPresent(writer, "old", change.old);
    writer.key("source");
    write(writer, change.source);
    writer.endObject();
}

template <typename T> void writeArray(JsonWriter &writer, std::string_view key, const QList<T> &items)
{
    writer.key(key);
    writer.beginArray();
    for (const T &item : items)
        write(writer, item);
    writer.endArray();
}

} // namespace

void write(JsonWriter &writer, const PalloRecord &record)
{
    writer.beginObject();
    writer.key("about");
    writer.string(record.about);
    writer.key("aiCloudOptOut");
    writer.boolean(record.aiCloudOptOut);
    writer.key("birthday");
    if (record.birthday)
        write(writer, *record.birthday);
    else
        writer.null();
    writer.key("briefingCache");
    if (record.briefingCache)
        write(writer, *record.briefingCache);
    else
        writer.null();
    writeArray(writer, "changes", record.changes);
    writer.key("details");
    write(writer, record.details);
    writer.key("findMyURL");
    writer.stringOrNull(record.findMyURL);
    writer.key("gmailTemplate");
    writer.stringOrNull(record.gmailTemplate);
    writeArray(writer, "interactions", record.interactions);
    writeArray(writer, "links", record.links);
    writer.key("messageHandle");
    writer.stringOrNull(record.messageHandle);
    writer.key("schema");
    writer.integer(record.schema);
    writer.key("tags");
    writer.beginArray();
    for (const QString &tag : record.tags)
        writer.string(tag);
    writer.endArray();
    writer.key("updatedAt");
    writer.date(record.updatedAt);
    writer.endObject();
}

// --- The Json entry points ------------------------------------------------------------------

PalloRecord recordFromJson(const Json &json) { return recordFromJsonValue(json); }
Details detailsFromJson(const Json &json) { return detailsFromJsonValue(json); }
BriefingCache briefingCacheFromJson(const Json &json) { return briefingCacheFromJsonValue(json); }
FieldChange fieldChangeFromJson(const Json &json) { return fieldChangeFromJsonValue(json); }
Interaction interactionFromJson(const Json &json) { return interactionFromJsonValue(json); }
Interaction::Source sourceFromJson(const Json &json) { return sourceFromJsonValue(json); }
QuickLink quickLinkFromJson(const Json &json) { return quickLinkFromJsonValue(json); }
DateComponents dateComponentsFromJson(const Json &json) { return dateComponentsFromJsonValue(json); }
Tag tagFromJson(const Json &json) { return tagFromJsonValue(json); }
LabeledValue labeledValueFromJson(const Json &json) { return labeledValueFromJsonValue(json); }

PalloRecord recordFromJson(const JsonCodec::SimdValue &json) { return recordFromJsonValue(json); }
} // namespace RecordJson

namespace RecordCodec {

QByteArray encodeRecord(const PalloRecord &record) { return JsonCodec::dump(RecordJson::toJson(record)); }

PalloRecord decodeRecord(const QByteArray &json)
{
    return RecordJson::recordFromJson(JsonCodec::parse(json));
}

QByteArray encodeRecords(const RecordMap &records) { return JsonCodec::dump(RecordJson::toJson(records)); }

RecordMap decodeRecords(const QByteArray &json)
{
    return RecordJson::recordsFromJson(JsonCodec::parse(json));
}

QByteArray encodeTag(const Tag &tag) { return JsonCodec::dump(RecordJson::toJson(tag)); }

Tag decodeTag(const QByteArray &json) { return RecordJson::tagFromJson(JsonCodec::parse(json)); }

QByteArray encodeLabeledValue(const LabeledValue &value)
{
    return JsonCodec::dump(RecordJson::toJson(value));
}

LabeledValue decodeLabeledValue(const QByteArray &json)
{
    return RecordJson::labeledValueFromJson(JsonCodec::parse(json));
}

} // namespace RecordCodec
