/*
 * Spells out, for each structured answer, the keys the model has to return and their types. Every
 * schema has a counterpart in AnswerCodec, and ClaudeProvider hands the matching pair to one call.
 * The key names therefore have to agree on both sides: an optional key renamed here alone would be
 * ignored by the decoder and read as missing, without an error.
 */
#include "PalloCore/AI/AnswerSchemas.h"

namespace {

JSONValue::Object properties(std::initializer_list<QPair<QString, JSONValue>> members)
{
    return JSONValue::Object(members);
}

// An object with exactly two string members, used for the briefing itself and for the elements of
// the lists, for example "kind" and "url" of a link.
JSONValue pairOfStrings(const QString &first, const QString &second)
{
    return JSONValue::objectSchema(
        properties({{first, JSONValue::stringSchema()}, {second, JSONValue::stringSchema()}}));
}

} // namespace

namespace AnswerSchemas {

const JSONValue &briefing()
{
    static const JSONValue schema = pairOfStrings(QStringLiteral("summary"), QStringLiteral("opener"));
    return schema;
}

const JSONValue &extractedProfile()
{
    static const JSONValue schema = [] {
        // Since each property is required, null is how the model says that the text does not
        // mention something; the decoder reads it as an absent value.
        const JSONValue text = JSONValue::nullableStringSchema();
        return JSONValue::objectSchema(properties({
            {QStringLiteral("givenName"), text},
            {QStringLiteral("familyName"), text},
            {QStringLiteral("jobTitle"), text},
            {QStringLiteral("company"), text},
            {QStringLiteral("team"), text},
            {QStringLiteral("school"), text},
            {QStringLiteral("major"), text},
            {QStringLiteral("graduationYear"), text},
            {QStringLiteral("currentCity"), text},
            {QStringLiteral("hometown"), text},
            {QStringLiteral("email"), text},
            {QStringLiteral("phone"), text},
            {QStringLiteral("links"),
             JSONValue::listSchema(pairOfStrings(QStringLiteral("kind"), QStringLiteral("url")))},
            {QStringLiteral("tags"), JSONValue::listSchema(JSONValue::stringSchema())},
            {QStringLiteral("summary"), text},
        }));
    }();
    return schema;
}

const JSONValue &captureResult()
{
    // "field" is a plain string here, so the schema does not hold the model to the names of
    // WritableField.
    static const JSONValue schema = [] {
        const JSONValue text = JSONValue::nullableStringSchema();
        return JSONValue::objectSchema(properties({
            {QStringLiteral("personName"), text},
            {QStringLiteral("fieldUpdates"),
             JSONValue::listSchema(pairOfStrings(QStringLiteral("field"), QStringLiteral("value")))},
            {QStringLiteral("interactionKind"), text},
            {QStringLiteral("interactionText"), text},
            {QStringLiteral("interactionDate"), text},
            {QStringLiteral("tags"), JSONValue::listSchema(JSONValue::stringSchema())},
            {QStringLiteral("aboutAppend"), text},
        }));
    }();
    return schema;
}

const JSONValue &rankingEnvelope()
{
    // The list is wrapped in an object because decodeRankingEnvelope refuses an array at the top
    // level.
    static const JSONValue schema = JSONValue::objectSchema(properties({
        {QStringLiteral("items"),
         JSONValue::listSchema(pairOfStrings(QStringLiteral("id"), QStringLiteral("reason")))},
    }));
    return schema;
}

} // namespace AnswerSchemas
