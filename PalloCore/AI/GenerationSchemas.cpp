/*
 * Builds the four answer schemas from small property tables and hands out references to shared
 * copies. Each table goes through generable(), which turns it into an object schema whose required
 * list leaves out the optional rows. Inner objects, such as a link or a field update, are built
 * the same way first and then nested as list items. Each accessor fills a function-local static on
 * its first call, which C++ initialises once even with concurrent callers.
 */
#include "PalloCore/AI/GenerationSchemas.h"

#include <QStringList>

namespace {

struct Property {
    QString name;
    JSONValue type; // the schema without its description
    bool optional = false;
    QString description;
};

// Works on a copy of the type's members, so the type passed in gains no description. It has to be
// an object value: asObject() throws std::bad_variant_access for the other kinds.
JSONValue describe(const JSONValue &type, const QString &description)
{
    JSONValue::Object members = type.asObject();
    if (!description.isEmpty())
        members.append({QStringLiteral("description"), JSONValue::string(description)});
    return JSONValue::object(members);
}

JSONValue text() { return JSONValue::stringSchema(); }
JSONValue optionalText() { return JSONValue::nullableStringSchema(); }
// Null is allowed beside the array, so the model can answer null when it has nothing to list.
JSONValue optionalList(const JSONValue &items)
{
    return JSONValue::object({{QStringLiteral("type"), JSONValue::array({JSONValue::string(QStringLiteral("array")),
                                                                         JSONValue::string(QStringLiteral("null"))})},
                              {QStringLiteral("items"), items}});
}

// The order of the rows becomes the order of both properties and required. In ranking(), the inner
// table gives required as ["id","reason"], while the outer one has a single optional row and gives
// [].
JSONValue generable(const QList<Property> &properties)
{
    JSONValue::Object members;
    JSONValue::Array required;
    for (const Property &property : properties) {
        members.append({property.name, describe(property.type, property.description)});
        if (!property.optional)
            required.append(JSONValue::string(property.name));
    }
    return JSONValue::object({{QStringLiteral("type"), JSONValue::string(QStringLiteral("object"))},
                              {QStringLiteral("properties"), JSONValue::object(members)},
                              {QStringLiteral("required"), JSONValue::array(required)},
                              {QStringLiteral("additionalProperties"), JSONValue::boolean(false)}});
}

// Allows both ways of leaving a value out: the type accepts null, and the row is marked optional,
// so its name stays out of required.
Property optionalTextProperty(const char *name, const QString &description = {})
{
    return {QString::fromLatin1(name), optionalText(), true, description};
}

} // namespace

namespace GenerationSchemas {

const Named &briefing()
{
    static const Named schema{
        QStringLiteral("BriefingGen"),
        generable({
            {QStringLiteral("summary"), text(), false,
             QStringLiteral("2\u20133 sentences on who this person is and the user's relationship with them.")},
            {QStringLiteral("opener"), text(), false,
             QStringLiteral("One natural thing the user could say to start the next conversation.")},
        })};
    return schema;
}

const Named &extractedProfile()
{
    static const Named schema = [] {
        const JSONValue link = generable({
            {QStringLiteral("kind"), text(), false, QStringLiteral("Short kind hint, e.g. linkedin, x, github, website.")},
            {QStringLiteral("url"), text(), false, {}},
        });
        QList<Property> properties;
        // These twelve carry no description, so the model has just their names to go by.
        // graduationYear is asked for as a string like the rest.
        for (const char *name : {"givenName", "familyName", "jobTitle", "company", "team", "school", "major",
                                 "graduationYear", "currentCity", "hometown", "email", "phone"})
            properties.append(optionalTextProperty(name));
        properties.append({QStringLiteral("links"), optionalList(link), true, {}});
        properties.append({QStringLiteral("tags"), optionalList(text()), true,
                           QStringLiteral("At most 3 short lowercase labels.")});
        properties.append(optionalTextProperty("summary", QStringLiteral("One sentence describing the person.")));
        return Named{QStringLiteral("ExtractedProfileGen"), generable(properties)};
    }();
    return schema;
}

const Named &capture()
{
    static const Named schema = [] {
        // Both members are required, so an entry that fits the schema can't name a field without a
        // value.
        const JSONValue update = generable({
            {QStringLiteral("field"), text(), false, QStringLiteral("The record field name to set.")},
            {QStringLiteral("value"), text(), false, {}},
        });
        // All seven rows are optional, so {} fits this schema: a note may name no person and tell
        // of no interaction.
        return Named{
            QStringLiteral("CaptureGen"),
            generable({
                optionalTextProperty("personName"),
                {QStringLiteral("fieldUpdates"), optionalList(update), true, {}},
                optionalTextProperty("interactionKind", QStringLiteral("One of: note, met, message, call, email, other.")),
                optionalTextProperty("interactionText"),
                optionalTextProperty("interactionDate", QStringLiteral("The interaction date as yyyy-MM-dd.")),
                {QStringLiteral("tags"), optionalList(text()), true, QStringLiteral("At most 3 short lowercase labels.")},
                optionalTextProperty("aboutAppend"),
            })};
    }();
    return schema;
}

const Named &ranking()
{
    static const Named schema = [] {
        const JSONValue ranked = generable({
            {QStringLiteral("id"), text(), false, QStringLiteral("An id copied exactly from the candidate list.")},
            {QStringLiteral("reason"), text(), false, QStringLiteral("One line on why this candidate matches.")},
        });
        // The list is wrapped in an object because the local model is asked for one JSON object,
        // not a bare array.
        return Named{QStringLiteral("RankingGen"),
                     generable({{QStringLiteral("items"), optionalList(ranked), true,
                                 QStringLiteral("Best match first, at most 8.")}})};
    }();
    return schema;
}

} // namespace GenerationSchemas
