/*
 * Turns the JSON text of a model's answer into plain structs, and maps the channel enum to and
 * from its raw words. Each decoder parses the text, insists on an object at the top, then picks
 * keys by name through small helpers that fix whether a key has to be there. What is checked is
 * shape and JSON type, not what a value says; lengths and formats are left to AnswerChecks. No
 * state is kept between calls.
 */
#include "PalloCore/AI/AITypes.h"

#include "PalloCore/Common/JsonCodec.h"

using JsonCodec::Json;

QString rawValue(Channel channel)
{
    return channel == Channel::email ? QStringLiteral("email") : QStringLiteral("message");
}

// The inverse of rawValue, so a word changed in one has to change in the other. The comparison is
// exact: "Email" or an empty text gives nothing rather than a default channel.
std::optional<Channel> channelFromRawValue(const QString &raw)
{
    if (raw == u"message")
        return Channel::message;
    if (raw == u"email")
        return Channel::email;
    return std::nullopt;
}

namespace {

std::optional<QString> optionalText(const Json &object, std::string_view key)
{
    return JsonCodec::optional(object, key, JsonCodec::requireString);
}

QString requiredText(const Json &object, std::string_view key)
{
    return JsonCodec::required(object, key, JsonCodec::requireString);
}

QStringList lenientStrings(const Json &object, std::string_view key)
{
    return JsonCodec::optionalOr(object, key, JsonCodec::requireStringList, QStringList());
}

// The lenience covers the list itself, not its elements: a link without "url" still fails the
// whole decode. The element type is deduced from what readElement returns for a Json; that
// decltype call is not executed.
template <typename F> auto lenientList(const Json &object, std::string_view key, F readElement)
{
    using Element = decltype(readElement(object));
    return JsonCodec::optionalOr(
        object, key, [&](const Json &value) { return JsonCodec::requireArrayOf(value, readElement); },
        QList<Element>());
}

// Valid JSON that is not an object, such as a bare [], is refused here, so the decoders can look
// up keys straight away.
Json parseObject(const QByteArray &json)
{
    Json document = JsonCodec::parse(json);
    JsonCodec::requireObject(document);
    return document;
}

RankedCandidate readRanked(const Json &value)
{
    JsonCodec::requireObject(value);
    return {requiredText(value, "id"), requiredText(value, "reason")};
}

} // namespace

namespace AnswerCodec {

Briefing decodeBriefing(const QByteArray &json)
{
    const Json object = parseObject(json);
    return {requiredText(object, "summary"), requiredText(object, "opener")};
}

ExtractedProfile decodeExtractedProfile(const QByteArray &json)
{
    const Json object = parseObject(json);
    ExtractedProfile profile;
    profile.givenName = optionalText(object, "givenName");
    profile.familyName = optionalText(object, "familyName");
    profile.jobTitle = optionalText(object, "jobTitle");
    profile.company = optionalText(object, "company");
    profile.team = optionalText(object, "team");
    profile.school = optionalText(object, "school");
    profile.major = optionalText(object, "major");
    profile.graduationYear = optionalText(object, "graduationYear");
    profile.currentCity = optionalText(object, "currentCity");
    profile.hometown = optionalText(object, "hometown");
    profile.email = optionalText(object, "email");
    profile.phone = optionalText(object, "phone");
    profile.links = lenientList(object, "links", [](const Json &value) {
        JsonCodec::requireObject(value);
        return ExtractedLink{requiredText(value, "kind"), requiredText(value, "url")};
    });
    profile.tags = lenientStrings(object, "tags");
    profile.summary = optionalText(object, "summary");
    return profile;
}

CaptureResult decodeCaptureResult(const QByteArray &json)
{
    const Json object = parseObject(json);
    CaptureResult result;
    result.personName = optionalText(object, "personName");
    // The field name stays free text here; it is not matched against WritableField while decoding.
    result.fieldUpdates = lenientList(object, "fieldUpdates", [](const Json &value) {
        JsonCodec::requireObject(value);
        return FieldUpdate{requiredText(value, "field"), requiredText(value, "value")};
    });
    result.interactionKind = optionalText(object, "interactionKind");
    result.interactionText = optionalText(object, "interactionText");
    result.interactionDate = optionalText(object, "interactionDate");
    result.tags = lenientStrings(object, "tags");
    result.aboutAppend = optionalText(object, "aboutAppend");
    return result;
}

QList<RankedCandidate> decodeRankingEnvelope(const QByteArray &json)
{
    const Json object = parseObject(json);
    // Ids are taken as the model wrote them. Dropping unknown and repeated ones is the job of
    // AIService::rank.
    return lenientList(object, "items", readRanked);
}

} // namespace AnswerCodec
