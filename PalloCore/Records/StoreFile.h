#pragma once

#include "PalloCore/Records/RecordCodec.h"

#include <QByteArray>
#include <QString>

// The envelope of the records file and of the export document:
// {"schema": 2, "records": {"<contact id>": <record>, ...}}.
namespace StoreFile {

constexpr qint64 currentSchema = 2;

enum class Style {
    compact,      // the records file
    prettySorted, // the export document: indented, every object's keys sorted
};

QByteArray encode(const RecordCodec::RecordMap &records, Style style);

// Reads an envelope. "schema" must be an integer (its value is not examined) and "records" an
// object of records. Throws DecodeError on anything else, including one unreadable record.
RecordCodec::RecordMap decode(const QByteArray &bytes);

} // namespace StoreFile
