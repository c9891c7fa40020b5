#include "PalloCore/Records/StoreFile.h"

#include "PalloCore/Common/JsonWriter.h"
#include "PalloCore/Common/LargeBuffers.h"
#include "PalloCore/Common/SimdJsonCodec.h"
#include "PalloCore/Records/RecordJson.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace StoreFile {

namespace {

// Reads a record the general way: the verdict, and the message, for one the fast reader refused.
void decodeRecordThroughDocument(const QString &id, const JsonCodec::Json &json, Contents &contents)
{
    try {
        contents.records.insert(id, RecordJson::recordFromJson(json));
    } catch (const DecodeError &error) {
        const DecodeError located = error.nested(id).nested(QStringLiteral("records"));
        contents.unreadable.insert(id, UnreadableRecord{JsonCodec::dump(json), located.message()});
    }
}

// Nothing when the fast reader cannot settle the envelope: decodeContentsThroughDocument decides.
std::optional<Contents> decodeContentsFast(const QByteArray &bytes)
{
    using JsonCodec::SimdValue;
    simdjson::dom::parser parser;
    const std::optional<SimdValue> envelope = JsonCodec::parseStrict(parser, bytes);
    if (!envelope || !envelope->element().is_object())
        return std::nullopt;
    Contents contents;
    SimdValue records = *envelope;
    try {
        contents.schema = JsonCodec::required(
            *envelope, "schema", [](const SimdValue &value) { return JsonCodec::requireInt(value); });
        records = JsonCodec::requireMember(*envelope, "records");
    } catch (const DecodeError &) {
        return std::nullopt;
    }
    if (!records.element().is_object())
        return std::nullopt;
    const simdjson::dom::object members = records.element().get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
        const QString id = JsonCodec::text(member.key);
        try {
            contents.records.insert(id, RecordJson::recordFromJson(SimdValue(member.value)));
        } catch (const DecodeError &) {
            decodeRecordThroughDocument(id, JsonCodec::toJson(SimdValue(member.value)), contents);
        }
    }
    return contents;
}

} // namespace

QByteArray encode(const RecordCodec::RecordMap &records, Style style, const UnreadableRecords &unreadable)
{
    if (style != Style::compact)
        return encodeThroughDocument(records, style, unreadable);
    // Members in UTF-8 byte order of their ids, as the general writer orders an object's keys;
    // a readable record wins over an unreadable one under the same id.
    struct Member {
        QByteArray id;
        const PalloRecord *record;
        const UnreadableRecord *unreadable;
    };
    std::vector<Member> members;
    members.reserve(std::size_t(records.size() + unreadable.size()));
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        members.push_back({it.key().toUtf8(), &it.value(), nullptr});
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        if (!records.contains(it.key()))
            members.push_back({it.key().toUtf8(), nullptr, &it.value()});
    }
    const auto bytesOf = [](const QByteArray &id) { return std::string_view(id.constData(), std::size_t(id.size())); };
    std::stable_sort(members.begin(), members.end(),
                     [&](const Member &a, const Member &b) { return bytesOf(a.id) < bytesOf(b.id); });

    // About 4 kB per record of a full timeline; the writer grows past that as needed.
    JsonWriter writer(qsizetype(members.size()) * 4096);
    writer.beginObject();
    writer.key("records");
    writer.beginObject();
    for (const Member &member : members) {
        writer.key(bytesOf(member.id));
        if (member.record) {
            RecordJson::write(writer, *member.record);
        } else {
            // Written back as read; through the general writer, it reads as it was stored.
            const QByteArray json = JsonCodec::dump(JsonCodec::parse(member.unreadable->json));
            writer.raw(std::string_view(json.constData(), std::size_t(json.size())));
        }
    }
    writer.endObject();
    writer.key("schema");
    writer.integer(currentSchema);
    writer.endObject();
    return writer.take();
}

QByteArray read(QFileDevice &file) { return LargeBuffers::readToEnd(file, JsonCodec::parsePadding); }

Contents decodeContents(const QByteArray &bytes)
{
    if (std::optional<Contents> contents = decodeContentsFast(bytes))
        return std::move(*contents);
    return decodeContentsThroughDocument(bytes);
}

QByteArray encodeThroughDocument(const RecordCodec::RecordMap &records, Style style, const UnreadableRecords &unreadable)
{
    JsonCodec::Json envelope = JsonCodec::Json::object();
    envelope["schema"] = currentSchema;
    JsonCodec::Json members = RecordJson::toJson(records);
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        const QByteArray id = it.key().toUtf8();
        const std::string key(id.constData(), std::size_t(id.size()));
        if (!members.contains(key)) {
            members[key] = JsonCodec::parse(it->json);
        }
    }
    envelope["records"] = std::move(members);
    if (style == Style::prettySorted) {
        return JsonCodec::dump(envelope, JsonCodec::Layout::pretty, true);
    }
    return JsonCodec::dump(envelope, JsonCodec::Layout::compact, false);
}

Contents decodeContentsThroughDocument(const QByteArray &bytes)
{
    const JsonCodec::Json envelope = JsonCodec::parse(bytes);
    JsonCodec::requireObject(envelope);
    Contents contents;
    contents.schema = JsonCodec::required(
        envelope, "schema", [](const JsonCodec::Json &value) { return JsonCodec::requireInt(value); });
    const JsonCodec::Json &records = JsonCodec::requireMember(envelope, "records");
    JsonCodec::inKey("records", [&] { JsonCodec::requireObject(records); });
    for (auto it = records.begin(); it != records.end(); ++it) {
        decodeRecordThroughDocument(JsonCodec::text(it.key()), it.value(), contents);
    }
    return contents;
}

RecordCodec::RecordMap decode(const QByteArray &bytes)
{
    Contents contents = decodeContents(bytes);
    if (!contents.unreadable.isEmpty()) {
        throw DecodeError(QString(), contents.unreadable.first().reason);
    }
    return std::move(contents.records);
}

} // namespace StoreFile
