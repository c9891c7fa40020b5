#pragma once

#include "PalloCore/Moments/MomentStore.h"

#include <utility>

// How two moment states join: three-way on the state both were made from, or, where that is not
// known (a conflict copy, another installation's file), on an empty base, which adds and never
// removes (an identity handled on both sides keeps the strongest status, strongestStatus()).
namespace MomentMerge {

// `ours` (the state last read or written here, `base`, with this side's change) merged with what
// another writer saved over `base` (`theirs`): each identity, candidate (by id) and series takes
// the other side's change unless this side changed it too; series that came to overlap are joined;
// a moment handled or a series stopped on either side leaves `pending`.
MomentStore::State merged(const MomentStore::State &base, const MomentStore::State &ours,
                          const MomentStore::State &theirs);
// `base` and `changes` less what they hold alike: all that merging the changes into a state needs
// (merged() takes from that state what neither side holds), and small beside the file.
std::pair<MomentStore::State, MomentStore::State> differing(const MomentStore::State &base,
                                                            const MomentStore::State &changes);

// How many entries `changes` adds, removes or changes against `base`: moments handled, moments on
// offer (by id), series stopped.
int changedEntries(const MomentStore::State &base, const MomentStore::State &changes);

} // namespace MomentMerge
