#include "PalloCore/Records/StoreFile.h"

#include "PalloCore/Records/RecordJson.h"

namespace StoreFile {

QByteArray encode(const RecordCodec::RecordMap &records, Style style, const UnreadableRecords &unreadable)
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

Contents decodeContents(const QByteArray &bytes)
{
    const JsonCodec::Json envelope = JsonCodec::parse(bytes);
    JsonCodec::requireObject(envelope);
    Contents contents;
    contents.schema = JsonCodec::required(
        envelope, "schema", [](const JsonCodec::Json &value) { return JsonCodec::requireInt(value); });
    const JsonCodec::Json &records = JsonCodec::requireMember(envelope, "records");
    JsonCodec::inKey("records", [&] { JsonCodec::requireObject(records); });
    for (auto it = records.begin(); it != records.end(); ++it) {
        const QString id = JsonCodec::text(it.key());
        try {
            contents.records.insert(id, RecordJson::recordFromJson(it.value()));
        } catch (const DecodeError &error) {
            const DecodeError located = error.nested(id).nested(QStringLiteral("records"));
            contents.unreadable.insert(id, UnreadableRecord{JsonCodec::dump(it.value()), located.message()});
        }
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
