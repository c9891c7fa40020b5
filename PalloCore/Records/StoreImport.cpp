#include "PalloCore/Records/StoreImport.h"

#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/JsonCodec.h"
#include "PalloCore/Records/StoreLog.h"

#include <QCoreApplication>

#include <algorithm>

namespace StoreImport {

namespace {

// The "schema" an unreadable record states, when it is a JSON object with an integer there; 0
// otherwise.
qint64 recordSchema(const StoreFile::UnreadableRecord &record)
{
    try {
        const JsonCodec::Json json = JsonCodec::parse(record.json);
        if (json.is_object() && json.contains("schema") && json.at("schema").is_number_integer()) {
            return JsonCodec::requireInt(json.at("schema"));
        }
    } catch (const DecodeError &) {
    }
    return 0;
}

// An export written by a newer version may hold members this version does not know; merging it
// would drop them from every record it takes, so it is refused as a whole, the way a records file
// of a newer version is never written. Checked before any record is looked at: a newer version's
// record may not read here at all, and this is what the user needs to hear.
void refuseNewer(const StoreFile::Contents &contents)
{
    qint64 schema = contents.schema;
    for (const SharedRecord &record : contents.records) {
        schema = std::max(schema, record->schema);
    }
    // A record that did not read may still say which version wrote it (a kind of entry added
    // later fails to read here).
    for (const StoreFile::UnreadableRecord &record : contents.unreadable) {
        schema = std::max(schema, recordSchema(record));
    }
    if (contents.schema > StoreFile::currentSchema || schema > PalloRecord::currentSchema) {
        qCWarning(lcStore, "Refused an import of schema %s; this version reads %s",
                  qUtf8Printable(QString::number(schema)), qUtf8Printable(QString::number(PalloRecord::currentSchema)));
        throw StoreError(QCoreApplication::translate(
            "PalloStore", "This file was exported by a newer version of Pallo, which keeps things this version "
                          "doesn't know. Nothing was merged: update Pallo, then import it."));
    }
}

} // namespace

RecordCodec::RecordMap decode(const QByteArray &bytes)
{
    StoreFile::Contents contents = StoreFile::decodeContents(bytes);
    refuseNewer(contents);
    if (!contents.unreadable.isEmpty()) {
        throw DecodeError(QString(), contents.unreadable.first().reason);
    }
    return std::move(contents.records);
}

StoreError tooLarge(qint64 limit)
{
    return StoreError(
        QStringLiteral("This file is too large to import (the limit is %1 MiB).").arg(limit / (1024 * 1024)));
}

} // namespace StoreImport
