#pragma once

#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Records/RecordCodec.h"

#include <QDateTime>
#include <QSet>
#include <QString>

// Changes kept while the records file could not be written (its folder away, a file there that
// cannot be used, a full or read-only folder), should Pallo end before they are saved:
// "pallo-store.recovery.json" (the records changed or added) and "pallo-store.recovery-base.json"
// (the records those changes were made on) in the data folder, else in the state folder
// (SyncedFile::keep()), offered at the next start.
namespace StoreRecovery {

// A record in `base` without one in `changes` was removed.
struct Kept {
    RecordCodec::RecordMap changes;
    RecordCodec::RecordMap base;

    // The ids of the records changed, added or removed.
    QSet<QString> ids() const;
    // Puts on top the changes of `records` since `saved` (the records as last written); returns
    // how many records they change, add or remove.
    int add(const RecordCodec::RecordMap &saved, const RecordCodec::RecordMap &records);
    // Turns `base` and `ours` (both the records now) into the two sides of a merge of these changes
    // into the records now: the records as the changes found them, and the records with them made.
    void applyTo(RecordCodec::RecordMap &base, RecordCodec::RecordMap &ours) const;
};

// Blocking file work on the recovery files beside `records` (SyncedFile::recoveryPath() and its
// base), on the store's worker. write() replaces both files (the base first: the changes file is
// what says there is something to merge), or removes them for an empty `kept`;
// throws StoreError. read() gives what they hold; a pair that cannot be read is kept under another
// name ("pallo-store.recovery-unreadable-<time>.json"), for the user, and nothing is read.
void write(const SyncedFile &records, const Kept &kept);
Kept read(const SyncedFile &records, const QDateTime &now);

} // namespace StoreRecovery
