#include "PalloCore/Records/RecordCodec.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/RecordJson.h"

using JsonCodec::Json;

namespace {

QString readString(const Json &value) { return JsonCodec::requireString(value); }

std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    return JsonCodec::optional(object, key, readString);
}

QDateTime readDate(const Json &value) { return Text::wholeSeconds(JsonCodec::requireDate(value)); }

} // namespace

namespace RecordJson {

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

PalloRecord recordFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    PalloRecord record;
    record.schema = optionalOr(json, "schema", requireInt, PalloRecord::currentSchema);
    record.tags = optionalOr(json, "tags", requireStringList, QStringList());
    record.links = optionalOr(
        json, "links", [](const Json &value) { return requireArrayOf(value, quickLinkFromJson); },
        QList<QuickLink>());
    record.details = optionalOr(json, "details", detailsFromJson, Details());
    record.birthday = optional(json, "birthday", dateComponentsFromJson);
    record.messageHandle = optionalString(json, "messageHandle");
    record.findMyURL = optionalString(json, "findMyURL");
    record.gmailTemplate = optionalString(json, "gmailTemplate");
    record.about = optionalOr(json, "about", readString, QString());
    record.interactions = optionalOr(
        json, "interactions", [](const Json &value) { return requireArrayOf(value, interactionFromJson); },
        QList<Interaction>());
    record.changes = optionalOr(
        json, "changes", [](const Json &value) { return requireArrayOf(value, fieldChangeFromJson); },
        QList<FieldChange>());
    record.aiCloudOptOut = optionalOr(json, "aiCloudOptOut", requireBool, false);
    record.briefingCache = optional(json, "briefingCache", briefingCacheFromJson);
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

Details detailsFromJson(const Json &json)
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

BriefingCache briefingCacheFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    BriefingCache briefing;
    briefing.contentHash = required(json, "contentHash", readString);
    briefing.summary = required(json, "summary", readString);
    briefing.opener = required(json, "opener", readString);
    briefing.generatedAt = required(json, "generatedAt", readDate);
    briefing.model = required(json, "model", readString);
    briefing.leftDevice = optionalOr(json, "leftDevice", requireBool, false);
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

FieldChange fieldChangeFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    FieldChange change;
    change.id = required(json, "id", requireUuid);
    change.date = required(json, "date", readDate);
    change.field = required(json, "field", readString);
    change.old = optionalString(json, "old");
    change.new_ = optionalString(json, "new");
    change.source = required(json, "source", sourceFromJson);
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
    JsonCodec::putIfPresent(object, "calendarEventHash", interaction.calendarEventHash);
    if (interaction.calendarEventAliases)
        object["calendarEventAliases"] = JsonCodec::stringList(*interaction.calendarEventAliases);
    object["source"] = toJson(interaction.source);
    return object;
}

Interaction interactionFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    Interaction interaction;
    interaction.id = required(json, "id", requireUuid);
    interaction.date = required(json, "date", readDate);
    interaction.kind = required(json, "kind", [](const Json &value) {
        const QString raw = requireString(value);
        const std::optional<Interaction::Kind> kind = Interaction::kindFromRawValue(raw);
        if (!kind)
            dataCorrupted(
                QStringLiteral("Cannot initialize Interaction.Kind from invalid String value %1").arg(raw));
        return *kind;
    });
    interaction.text = required(json, "text", readString);
    interaction.calendarEventHash = optionalString(json, "calendarEventHash");
    interaction.calendarEventAliases = optional(json, "calendarEventAliases", requireStringList);
    interaction.source = required(json, "source", sourceFromJson);
    return interaction;
}

Json toJson(const Interaction::Source &source)
{
    Json object = Json::object();
    object["kind"] = JsonCodec::string(Interaction::sourceKindText(source.kind));
    if (source.kind == Interaction::Source::Case::ai)
        object["model"] = JsonCodec::string(source.model);
    return object;
}

Interaction::Source sourceFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    const QString kind = required(json, "kind", readString);
    if (kind == u"user")
        return Interaction::Source::user();
    if (kind == u"auto")
        return Interaction::Source::auto_();
    if (kind == u"ai")
        return Interaction::Source::ai(required(json, "model", readString));
    return inKey("kind", [&]() -> Interaction::Source {
        dataCorrupted(QStringLiteral("Unknown Interaction.Source kind: ") + kind);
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

QuickLink quickLinkFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    QuickLink link;
    link.id = required(json, "id", requireUuid);
    link.kind = required(json, "kind", [](const Json &value) {
        const QString raw = requireString(value);
        const std::optional<QuickLink::Kind> kind = QuickLink::kindFromRawValue(raw);
        if (!kind)
            dataCorrupted(
                QStringLiteral("Cannot initialize QuickLink.Kind from invalid String value %1").arg(raw));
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

DateComponents dateComponentsFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    DateComponents components;
    components.year = optional(json, "year", requireInt32);
    components.month = optional(json, "month", requireInt32);
    components.day = optional(json, "day", requireInt32);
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

Tag tagFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    Tag tag;
    tag.id = required(json, "id", readString);
    tag.name = required(json, "name", readString);
    tag.colorIndex = required(json, "colorIndex", requireInt32);
    tag.isDefault = required(json, "isDefault", requireBool);
    return tag;
}

Json toJson(const LabeledValue &value)
{
    Json object = Json::object();
    object["label"] = JsonCodec::string(value.label);
    object["value"] = JsonCodec::string(value.value);
    return object;
}

LabeledValue labeledValueFromJson(const Json &json)
{
    using namespace JsonCodec;
    requireObject(json);
    LabeledValue value;
    value.label = required(json, "label", readString);
    value.value = required(json, "value", readString);
    return value;
}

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
