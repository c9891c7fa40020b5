#include "PalloCore/Records/StoreFile.h"

#include "PalloCore/Records/RecordJson.h"

namespace StoreFile {

QByteArray encode(const RecordCodec::RecordMap &records, Style style)
{
    JsonCodec::Json envelope = JsonCodec::Json::object();
    envelope["schema"] = currentSchema;
    envelope["records"] = RecordJson::toJson(records);
    if (style == Style::prettySorted) {
        return JsonCodec::dump(envelope, JsonCodec::Layout::pretty, true);
    }
    return JsonCodec::dump(envelope, JsonCodec::Layout::compact, false);
}

RecordCodec::RecordMap decode(const QByteArray &bytes)
{
    const JsonCodec::Json envelope = JsonCodec::parse(bytes);
    JsonCodec::requireObject(envelope);
    JsonCodec::required(envelope, "schema",
                        [](const JsonCodec::Json &value) { return JsonCodec::requireInt(value); });
    return JsonCodec::required(
        envelope, "records", [](const JsonCodec::Json &value) { return RecordJson::recordsFromJson(value); });
}

} // namespace StoreFile
