#pragma once

#include "PalloCore/Records/RecordCodec.h"

// Joins two versions of the records that grew apart from one common state: the records as this
// program last read or wrote them (`base`), its records now (`ours`) and the file as another writer
// left it (`theirs`: another computer through a synced folder, a restore, a hand edit).
namespace StoreMerge {

struct Outcome {
    RecordCodec::RecordMap records;
    // The ids whose record in `records` holds what `theirs` changed without a clash: taken whole
    // (added or changed only there), removed there, or merged with ours entry by entry. Sorted;
    // never an id of `conflicts`.
    QStringList taken;
    // The other side's copies of the records where both sides changed one field, or one entry,
    // each in its own way: `theirs`' copy, where ours' value stands in `records` (with every other
    // change of both); ours' copy where theirs' stands (Clash::laterStands).
    RecordCodec::RecordMap conflicts;
};

// Which value stands where both sides hold one that differs and neither side's value before is
// known (a record that is not in `base`, an entry that is not in `base`'s record): always ours', or
// that of the record changed later (by `updatedAt`; ours' when not later there).
enum class Clash { oursStands, laterStands };

// Record by record: one that only one side changed since `base` takes that side's version (a
// removal included); one that both sides changed alike is kept once; one that one side removed
// while the other changed it is kept as changed. One that both sides changed differently (or
// that both added) is merged field by field:
// - timeline entries, memories, links and the change history by entry id: an entry either side
//   added is kept; one removed on one side and unchanged on the other is removed; one removed on
//   one side and changed on the other is kept as changed; one changed differently on both sides
//   keeps ours' (a conflict). Entries from `theirs` go where the list's order puts them (timeline
//   and changes by date, newest first; links after ours);
// - circles as a set: added on either side is in, removed on either side (and not added back) is
//   out; theirs' new ones after ours;
// - every other field (each detail on its own) keeps the side that changed it; changed
//   differently on both, ours' value (a conflict);
// - the briefing, a cache, the newer one; `updatedAt` the later one.
// An entry both sides hold with different content where `base` knows no version of it (a
// conflict copy, a record both added) is a clash too: one text stands, the other is in
// `conflicts`. The content is the same whichever side is `ours`; only which value stands in a
// conflict (or which of two briefings made at the same second) differs. No record either side
// holds is lost.
Outcome merge(const RecordCodec::RecordMap &base, const RecordCodec::RecordMap &ours,
              const RecordCodec::RecordMap &theirs, Clash clash = Clash::oursStands);

// The ids under which `a` and `b` differ, in no order.
QStringList differingIds(const RecordCodec::RecordMap &a, const RecordCodec::RecordMap &b);
// `records`' changes since `seen` (removals too), made on `base` instead: merged with what
// `base` holds beyond `seen` entry by entry (merge(), `records` as ours), so that neither side's
// entries in one record are lost. Where both changed one value, `records`' stands.
RecordCodec::RecordMap rebased(const RecordCodec::RecordMap &seen, const RecordCodec::RecordMap &records,
                               const RecordCodec::RecordMap &base);
// rebased() done in place, for the ids under which `base` differs from `seen` alone (`changed`,
// differingIds(seen, base)): `records` takes what `base` holds beyond `seen` there, entry by
// entry, and keeps everything else as it is. Returns whether `records` changed.
bool rebaseEntries(const RecordCodec::RecordMap &seen, RecordCodec::RecordMap &records,
                   const RecordCodec::RecordMap &base, const QStringList &changed);

} // namespace StoreMerge
