#pragma once

#include "PalloCore/Records/RecordCodec.h"

// Joins two versions of the records that grew apart from one common state: the records as this
// program last read or wrote them (`base`), its records now (`ours`) and the file as another writer
// left it (`theirs`: another computer through a synced folder, a restore, a hand edit).
namespace StoreMerge {

struct Outcome {
    RecordCodec::RecordMap records;
    // The ids whose record came from `theirs`: added or changed only there, or removed there.
    QStringList taken;
    // `theirs`' copies of the records changed on both sides (ours is kept in `records`).
    RecordCodec::RecordMap conflicts;
};

// Record by record: one that only one side changed since `base` takes that side's version (a
// removal included); one that both sides changed alike is kept once; one that both changed
// differently keeps ours, with theirs in `conflicts`, and one that one side removed while the
// other changed it is kept as changed. No record either side holds is lost.
Outcome merge(const RecordCodec::RecordMap &base, const RecordCodec::RecordMap &ours,
              const RecordCodec::RecordMap &theirs);

} // namespace StoreMerge
