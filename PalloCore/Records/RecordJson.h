#pragma once

// Codec-internal: the record model as nlohmann values, for codec .cpp files that embed records
// in a larger document (the records file envelope, the export). Include only from codec .cpp
// files; everyone else uses RecordCodec.h. Readers throw DecodeError with the key path.

#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Records/LabeledValue.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/RecordCodec.h"
#include "PalloCore/Records/Tag.h"

class JsonWriter;
namespace JsonCodec {
class SimdValue;
}

namespace RecordJson {

using Json = JsonCodec::Json;

Json toJson(const PalloRecord &record);
PalloRecord recordFromJson(const Json &json);
// The same rules over a document read with simdjson (the records file).
PalloRecord recordFromJson(const JsonCodec::SimdValue &json);
// Writes toJson(record) as JsonCodec::dump would, without building it (the records file).
void write(JsonWriter &writer, const PalloRecord &record);

// {contactId: record}, keys in map order.
Json toJson(const RecordCodec::RecordMap &records);
RecordCodec::RecordMap recordsFromJson(const Json &json);

Json toJson(const Details &details);
Details detailsFromJson(const Json &json);

Json toJson(const BriefingCache &briefing);
BriefingCache briefingCacheFromJson(const Json &json);

Json toJson(const FieldChange &change);
FieldChange fieldChangeFromJson(const Json &json);

Json toJson(const Interaction &interaction);
Interaction interactionFromJson(const Json &json);

Json toJson(const Interaction::Source &source);
Interaction::Source sourceFromJson(const Json &json);

Json toJson(const QuickLink &link);
QuickLink quickLinkFromJson(const Json &json);

Json toJson(const DateComponents &components);
DateComponents dateComponentsFromJson(const Json &json);

Json toJson(const Tag &tag);
Tag tagFromJson(const Json &json);

Json toJson(const LabeledValue &value);
LabeledValue labeledValueFromJson(const Json &json);

} // namespace RecordJson
