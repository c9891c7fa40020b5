#include "PalloCore/Moments/MomentMerge.h"

namespace {

// `theirs` where `ours` is `base` (this side left it alone), else `ours`: for one identity, one
// candidate or one series, absent (nullptr) or present on each side.
template<typename T>
const T *threeWay(const T *base, const T *ours, const T *theirs)
{
    const bool oursUnchanged = base && ours ? *base == *ours : base == ours;
    return oursUnchanged ? theirs : ours;
}

template<typename T>
const T *find(const QHash<QString, T> &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it == map.cend() ? nullptr : &*it;
}

// The first candidate of `pending` with each id.
QHash<QString, MomentCandidate> byId(const QList<MomentCandidate> &pending)
{
    QHash<QString, MomentCandidate> candidates;
    for (const MomentCandidate &candidate : pending) {
        if (!candidates.contains(candidate.id))
            candidates.insert(candidate.id, candidate);
    }
    return candidates;
}

} // namespace

// `ours` (the state last read or written here, `base`, with this side's change) merged with what
// another writer saved over `base` (`theirs`).
MomentStore::State MomentMerge::merged(const MomentStore::State &base, const MomentStore::State &ours,
                                       const MomentStore::State &theirs)
{
    MomentStore::State merged;

    QSet<QString> keys(base.suppressed.keyBegin(), base.suppressed.keyEnd());
    keys.unite(QSet<QString>(ours.suppressed.keyBegin(), ours.suppressed.keyEnd()));
    keys.unite(QSet<QString>(theirs.suppressed.keyBegin(), theirs.suppressed.keyEnd()));
    for (const QString &key : std::as_const(keys)) {
        const MomentStatus *before = find(base.suppressed, key);
        const MomentStatus *here = find(ours.suppressed, key);
        const MomentStatus *there = find(theirs.suppressed, key);
        if (!before && here && there && *here != *there) {
            // Handled on both sides, each its own way, on no known common state (a conflict copy,
            // another installation's file): the strongest status stands, as for aliases.
            merged.suppressed.insert(key, *strongestStatus({*here, *there}));
        } else if (const MomentStatus *status = threeWay(before, here, there)) {
            merged.suppressed.insert(key, *status);
        }
    }

    // Series: each entry as a whole. Entries that came to overlap (the same series stopped on both
    // sides) are joined, as stopping a series joins them.
    QList<QSet<QString>> series;
    for (const QSet<QString> &entry : ours.excludedSeries) {
        if (theirs.excludedSeries.contains(entry) || !base.excludedSeries.contains(entry))
            series.append(entry);
    }
    for (const QSet<QString> &entry : theirs.excludedSeries) {
        if (!base.excludedSeries.contains(entry) && !ours.excludedSeries.contains(entry))
            series.append(entry);
    }
    for (QSet<QString> entry : std::as_const(series)) {
        merged.excludedSeries.removeIf([&entry](const QSet<QString> &earlier) {
            if (!sharesKey(earlier, entry))
                return false;
            entry.unite(earlier);
            return true;
        });
        merged.excludedSeries.append(std::move(entry));
    }

    // Candidates by id, in this side's order, then those the other writer added.
    const QHash<QString, MomentCandidate> baseById = byId(base.pending);
    const QHash<QString, MomentCandidate> theirsById = byId(theirs.pending);
    QSet<QString> oursIds;
    for (const MomentCandidate &candidate : ours.pending) {
        oursIds.insert(candidate.id);
        if (const MomentCandidate *kept = threeWay(find(baseById, candidate.id), &candidate,
                                                   find(theirsById, candidate.id)))
            merged.pending.append(*kept);
    }
    for (const MomentCandidate &candidate : theirs.pending) {
        if (!oursIds.contains(candidate.id) && !baseById.contains(candidate.id))
            merged.pending.append(candidate);
    }
    // A moment handled, or a series stopped, on either side is no longer offered.
    merged.pending.removeIf([&merged](const MomentCandidate &candidate) {
        if (merged.suppressed.contains(candidate.id))
            return true;
        for (const QString &key : candidate.aliases) {
            if (merged.suppressed.contains(key))
                return true;
        }
        for (const QSet<QString> &entry : std::as_const(merged.excludedSeries)) {
            if (sharesKey(candidate.seriesAliases, entry))
                return true;
        }
        return false;
    });
    return merged;
}

// `base` and `changes` less what they hold alike: all that merging the changes into a state needs
// (mergeStates() takes from that state what neither side holds), and small beside the file.
std::pair<MomentStore::State, MomentStore::State> MomentMerge::differing(const MomentStore::State &base,
                                                            const MomentStore::State &changes)
{
    std::pair<MomentStore::State, MomentStore::State> sides;
    const auto statuses = [](const MomentStore::State &from, const MomentStore::State &other,
                             MomentStore::State &into) {
        for (auto it = from.suppressed.cbegin(); it != from.suppressed.cend(); ++it) {
            if (const MomentStatus *there = find(other.suppressed, it.key()); !there || *there != *it)
                into.suppressed.insert(it.key(), *it);
        }
        const QHash<QString, MomentCandidate> otherById = byId(other.pending);
        for (const MomentCandidate &candidate : from.pending) {
            if (const MomentCandidate *there = find(otherById, candidate.id);
                !there || !(*there == candidate))
                into.pending.append(candidate);
        }
        for (const QSet<QString> &series : from.excludedSeries) {
            if (!other.excludedSeries.contains(series))
                into.excludedSeries.append(series);
        }
    };
    statuses(base, changes, sides.first);
    statuses(changes, base, sides.second);
    return sides;
}

std::optional<MomentStatus> strongestStatus(const QList<MomentStatus> &statuses)
{
    for (MomentStatus status :
         {MomentStatus::saved, MomentStatus::dismissed, MomentStatus::expired, MomentStatus::pending}) {
        if (statuses.contains(status))
            return status;
    }
    return std::nullopt;
}

int MomentMerge::changedEntries(const MomentStore::State &base, const MomentStore::State &changes)
{
    int count = 0;
    for (auto it = changes.suppressed.cbegin(); it != changes.suppressed.cend(); ++it)
        count += base.suppressed.value(it.key()) != it.value() || !base.suppressed.contains(it.key());
    for (auto it = base.suppressed.cbegin(); it != base.suppressed.cend(); ++it)
        count += !changes.suppressed.contains(it.key());
    QHash<QString, const MomentCandidate *> before;
    for (const MomentCandidate &candidate : base.pending)
        before.insert(candidate.id, &candidate);
    QSet<QString> after;
    for (const MomentCandidate &candidate : changes.pending) {
        after.insert(candidate.id);
        const MomentCandidate *was = before.value(candidate.id);
        count += !was || !(*was == candidate);
    }
    for (const MomentCandidate &candidate : base.pending)
        count += !after.contains(candidate.id);
    for (const QSet<QString> &series : changes.excludedSeries)
        count += !base.excludedSeries.contains(series);
    for (const QSet<QString> &series : base.excludedSeries)
        count += !changes.excludedSeries.contains(series);
    return count;
}
