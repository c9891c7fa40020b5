#pragma once

#include "PalloCore/Common/StoreError.h"
#include "PalloCore/Records/RecordCodec.h"
#include "PalloCore/Records/StoreFile.h"

#include <QByteArray>

// Reading an export document (StoreFile's envelope, pretty-printed) to merge it into the records.
namespace StoreImport {

// The records of an export document. Throws DecodeError when it is no whole envelope or a record
// of it does not read, and StoreError when a newer version wrote it: it may hold members this
// version does not know, which merging would drop from every record taken.
RecordCodec::RecordMap decode(const QByteArray &bytes);

// The refusal of a file over the import limit of `limit` bytes.
StoreError tooLarge(qint64 limit);

} // namespace StoreImport
