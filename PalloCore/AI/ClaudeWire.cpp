/*
 * Turns a Messages API request into JSON bytes and reads the bytes of an answer or an error back
 * into plain structs. Writing joins literal JSON punctuation with strings that pass through
 * JSONValue, so escaping and the removal of hidden characters happen there. Reading parses a body,
 * checks that it is an object and then picks out its members through JsonCodec.
 */
#include "PalloCore/AI/ClaudeWire.h"

#include "PalloCore/Common/JsonCodec.h"

using JsonCodec::Json;

namespace {

QByteArray text(const QString &value) { return JSONValue::string(value).encoded(); }

} // namespace

QByteArray MessagesRequest::encoded() const
{
    QByteArray out = "{\"model\":" + text(model) + ",\"max_tokens\":" + QByteArray::number(maxTokens) +
                     ",\"system\":" + text(system) + ",\"messages\":[";
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"role\":" + text(messages.at(i).role) + ",\"content\":" + text(messages.at(i).content) + '}';
    }
    out += ']';
    // An absent schema or fallbacks value leaves its key out altogether.
    if (outputSchema)
        out += ",\"output_config\":{\"format\":{\"type\":\"json_schema\",\"schema\":" + outputSchema->encoded() + "}}";
    if (fallbacks)
        out += ",\"fallbacks\":" + text(*fallbacks);
    out += '}';
    return out;
}

MessagesResponse MessagesResponse::decode(const QByteArray &body)
{
    const Json object = JsonCodec::parse(body);
    JsonCodec::requireObject(object);
    MessagesResponse response;
    response.content = JsonCodec::required(object, "content", [](const Json &value) {
        return JsonCodec::requireArrayOf(value, [](const Json &element) {
            JsonCodec::requireObject(element);
            // A block without text still decodes, so blocks of other kinds don't fail the whole
            // answer; one without a type does.
            return Block{JsonCodec::required(element, "type", JsonCodec::requireString),
                         JsonCodec::optional(element, "text", JsonCodec::requireString)};
        });
    });
    response.stopReason = JsonCodec::optional(object, "stop_reason", JsonCodec::requireString);
    return response;
}

ErrorResponse ErrorResponse::decode(const QByteArray &body)
{
    const Json object = JsonCodec::parse(body);
    JsonCodec::requireObject(object);
    ErrorResponse response;
    // A body without "error" decodes to an empty optional, so test it before looking for a
    // message.
    response.error = JsonCodec::optional(object, "error", [](const Json &value) {
        JsonCodec::requireObject(value);
        return Detail{JsonCodec::optional(value, "type", JsonCodec::requireString),
                      JsonCodec::optional(value, "message", JsonCodec::requireString)};
    });
    return response;
}
