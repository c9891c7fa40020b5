#pragma once

#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Records/LabeledValue.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/SharedRecord.h"
#include "PalloCore/Records/Tag.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// JSON form of the record model, as bytes. Writing never fails. Reading throws DecodeError when
// the bytes are not JSON or a present, non-null value has the wrong type or an unknown raw
// value; absent and null keys read as their defaults. Dates are written as whole-second
// ISO-8601 UTC text and read to whole seconds; a record without "updatedAt" gets the reading
// time. Codec files that embed these values in a larger document use RecordJson.h instead.
namespace RecordCodec {

// Records keyed by contact id. A map's copies, and the profiles made from it, share each record.
using RecordMap = QMap<QString, SharedRecord>;

QByteArray encodeRecord(const PalloRecord &record);
PalloRecord decodeRecord(const QByteArray &json);

// A JSON object {contactId: record}.
QByteArray encodeRecords(const RecordMap &records);
RecordMap decodeRecords(const QByteArray &json);

QByteArray encodeTag(const Tag &tag);
Tag decodeTag(const QByteArray &json);

QByteArray encodeLabeledValue(const LabeledValue &value);
LabeledValue decodeLabeledValue(const QByteArray &json);

} // namespace RecordCodec
