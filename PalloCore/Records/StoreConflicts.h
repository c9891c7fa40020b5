#pragma once

#include "PalloCore/Records/RecordCodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Conflict files: the other side's copies of records changed both here and by another writer
// ("pallo-store.conflict-<time>.json", beside the records file, which nothing removes), and what
// each computer sharing the records file tells its user of them, once.
namespace StoreConflicts {

// A name for a new conflict file in `folder` (the records file's own), never one taken.
QString newPath(const QString &folder, const QDateTime &now);
// A conflict file's bytes: the envelope, indented with sorted keys, for the user to read.
QByteArray encode(const RecordCodec::RecordMap &records);

// The conflict files in `folder` that this computer has not told its user of, whoever wrote them
// (Pallo here or on another computer sharing the file): remembered in
// "pallo-store.conflicts-announced.json" in the data folder `directory`, which then lists those
// there now. The conflict files in `announcedHere` are told of by the save that wrote them.
// Blocking file work: runs on the store's worker.
QStringList unannounced(const QString &folder, const QString &directory, const QStringList &announcedHere);

// What the user is told of conflict files another computer wrote (`names`).
QString foundText(const QStringList &names);
// What a save that merged another writer's file tells the user: `taken` records from it, and
// records changed on both sides (`conflicts`, their other copies in `conflictPath`).
QString mergedText(int taken, int conflicts, const QString &conflictPath);

} // namespace StoreConflicts
