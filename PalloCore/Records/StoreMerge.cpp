#include "PalloCore/Records/StoreMerge.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace StoreMerge {

namespace {

const SharedRecord *find(const RecordCodec::RecordMap &records, const QString &id)
{
    const auto it = records.constFind(id);
    return it == records.cend() ? nullptr : &*it;
}

bool same(const SharedRecord *a, const SharedRecord *b) { return a == b || (a && b && *a == *b); }

// One value both sides may have changed since `base`: the side that changed it; changed
// differently on both sides, ours, and `conflict` is set.
template <typename T> T mergedValue(const T &base, const T &ours, const T &theirs, bool &conflict)
{
    if (ours == theirs || theirs == base) {
        return ours;
    }
    if (ours == base) {
        return theirs;
    }
    conflict = true;
    return ours;
}

QUuid keyOf(const Interaction &entry) { return entry.id; }
QUuid keyOf(const FieldChange &entry) { return entry.id; }
QUuid keyOf(const QuickLink &entry) { return entry.id; }
const QString &keyOf(const QString &circle) { return circle; }

// A list of entries with ids merged entry by entry: ours' entries that stay (changed there when
// only theirs changed them), in ours' order, and theirs' entries that join them, in theirs' order.
template <typename T> struct MergedList {
    QList<T> kept;
    QList<T> joining;
};

template <typename T>
MergedList<T> mergedEntries(const QList<T> &base, const QList<T> &ours, const QList<T> &theirs, bool &conflict)
{
    using Key = std::decay_t<decltype(keyOf(std::declval<T>()))>;
    const auto index = [](const QList<T> &list) {
        QHash<Key, const T *> byKey;
        for (const T &entry : list) {
            byKey.insert(keyOf(entry), &entry);
        }
        return byKey;
    };
    const QHash<Key, const T *> inBase = index(base);
    const QHash<Key, const T *> inTheirs = index(theirs);
    QSet<Key> inOurs;
    MergedList<T> merged;
    for (const T &entry : ours) {
        inOurs.insert(keyOf(entry));
        const T *before = inBase.value(keyOf(entry));
        if (const T *there = inTheirs.value(keyOf(entry))) {
            if (before) {
                merged.kept.append(mergedValue(*before, entry, *there, conflict));
            } else {
                // Both hold it and neither side's state before is known (a conflict copy, another
                // installation's file): ours stands, and where theirs differs it is a clash, so
                // that the caller keeps theirs' text too.
                conflict = conflict || !(entry == *there);
                merged.kept.append(entry);
            }
        } else if (!before || !(entry == *before)) {
            merged.kept.append(entry); // added here, or changed here and removed there
        } // else removed there and unchanged here: removed
    }
    for (const T &entry : theirs) {
        if (inOurs.contains(keyOf(entry))) {
            continue;
        }
        const T *before = inBase.value(keyOf(entry));
        if (!before || !(entry == *before)) {
            merged.joining.append(entry); // added there, or changed there and removed here
        } // else removed here and unchanged there: removed
    }
    return merged;
}

// Entries kept newest first: each joining one goes before the first entry dated strictly earlier,
// as the record's own insertion does.
template <typename T> QList<T> byDate(MergedList<T> merged)
{
    for (T &entry : merged.joining) {
        const auto later = std::find_if(merged.kept.cbegin(), merged.kept.cend(),
                                        [&entry](const T &held) { return held.date < entry.date; });
        merged.kept.insert(later, std::move(entry));
    }
    return std::move(merged.kept);
}

// Entries kept by position: theirs' new ones after ours, as a new one is added.
template <typename T> QList<T> inPosition(MergedList<T> merged)
{
    merged.kept.append(std::move(merged.joining));
    return std::move(merged.kept);
}

// `merged`, unless it holds exactly theirs' entries (each as theirs holds it) in another order:
// theirs' list then. Entries of one date stand in the order each side happened to insert them, so
// a merge that brings theirs nothing keeps theirs' order, whichever side is ours, and a save that
// brings the other writer's file nothing finds it the same and leaves it as it is.
template <typename T> QList<T> theirsWhenSame(QList<T> merged, const QList<T> &theirs)
{
    if (merged.size() != theirs.size() || merged == theirs) {
        return merged;
    }
    using Key = std::decay_t<decltype(keyOf(std::declval<T>()))>;
    QHash<Key, const T *> inTheirs;
    for (const T &entry : theirs) {
        inTheirs.insert(keyOf(entry), &entry);
    }
    for (const T &entry : merged) {
        const T *there = inTheirs.value(keyOf(entry));
        if (!there || !(*there == entry)) {
            return merged;
        }
    }
    return theirs;
}

// A cache, never a conflict: the side that changed it, or the newer briefing when both did.
CompactOptional<BriefingCache> mergedBriefing(const CompactOptional<BriefingCache> &base,
                                              const CompactOptional<BriefingCache> &ours,
                                              const CompactOptional<BriefingCache> &theirs)
{
    bool both = false;
    CompactOptional<BriefingCache> one = mergedValue(base, ours, theirs, both);
    if (!both || !theirs) {
        return one;
    }
    return !ours || ours->generatedAt < theirs->generatedAt ? theirs : ours;
}

Details mergedDetails(const Details &base, const Details &ours, const Details &theirs, bool &conflict)
{
    Details merged;
    for (CompactOptional<QString> Details::*member :
         {&Details::company, &Details::jobTitle, &Details::team, &Details::workLocation, &Details::school,
          &Details::major, &Details::graduationYear, &Details::howWeMet, &Details::mutuals, &Details::hometown,
          &Details::currentCity, &Details::email}) {
        merged.*member = mergedValue(base.*member, ours.*member, theirs.*member, conflict);
    }
    return merged;
}

// A record both sides changed since `base` (the empty record when both added it), field by field.
PalloRecord mergedRecord(const PalloRecord &base, const PalloRecord &ours, const PalloRecord &theirs,
                         bool &conflict)
{
    PalloRecord merged;
    merged.schema = mergedValue(base.schema, ours.schema, theirs.schema, conflict);
    bool never = false; // circles merge as a set: no clash is possible
    merged.tags = theirsWhenSame(inPosition(mergedEntries(base.tags, ours.tags, theirs.tags, never)), theirs.tags);
    merged.links =
        theirsWhenSame(inPosition(mergedEntries(base.links, ours.links, theirs.links, conflict)), theirs.links);
    merged.details = mergedDetails(base.details, ours.details, theirs.details, conflict);
    merged.birthday = mergedValue(base.birthday, ours.birthday, theirs.birthday, conflict);
    merged.messageHandle = mergedValue(base.messageHandle, ours.messageHandle, theirs.messageHandle, conflict);
    merged.findMyURL = mergedValue(base.findMyURL, ours.findMyURL, theirs.findMyURL, conflict);
    merged.gmailTemplate = mergedValue(base.gmailTemplate, ours.gmailTemplate, theirs.gmailTemplate, conflict);
    merged.about = mergedValue(base.about, ours.about, theirs.about, conflict);
    merged.interactions = theirsWhenSame(
        byDate(mergedEntries(base.interactions, ours.interactions, theirs.interactions, conflict)), theirs.interactions);
    // May hold more than the 50 changes a record keeps: the next recorded change trims it.
    merged.changes =
        theirsWhenSame(byDate(mergedEntries(base.changes, ours.changes, theirs.changes, conflict)), theirs.changes);
    merged.aiCloudOptOut = mergedValue(base.aiCloudOptOut, ours.aiCloudOptOut, theirs.aiCloudOptOut, conflict);
    merged.briefingCache = mergedBriefing(base.briefingCache, ours.briefingCache, theirs.briefingCache);
    merged.updatedAt = std::max(ours.updatedAt, theirs.updatedAt);
    return merged;
}

// What stands under one id once `theirs` is merged into `ours` on `base` (each null where that
// side holds nothing).
struct Entry {
    enum class Kind { ours, theirs, merged } kind = Kind::ours;
    // For `merged`: the record both sides changed, field by field; `conflict` when they changed
    // one value differently.
    PalloRecord record;
    bool conflict = false;
    // Where they clash, theirs' values stand (changed later, on no known common state): ours'
    // copy is the one kept aside.
    bool theirsStands = false;
};

Entry mergedEntry(const SharedRecord *b, const SharedRecord *o, const SharedRecord *t,
                  Clash clash = Clash::oursStands)
{
    Entry entry;
    if (same(o, t) || same(t, b)) {
        return entry; // the same on both sides, or changed here only: ours stands
    }
    if (same(o, b) || !o) {
        // Changed there only, or changed there and removed here: theirs, so that nothing either
        // side holds is lost.
        entry.kind = Entry::Kind::theirs;
        return entry;
    }
    if (!t) {
        return entry; // removed there and changed here: ours stands
    }
    if (!b && clash == Clash::laterStands && (*t)->updatedAt > (*o)->updatedAt) {
        // Both sides hold it and what either held before is unknown: where they clash, the side
        // changed later stands, and ours goes to the conflict file.
        entry.record = mergedRecord(PalloRecord::empty(), **t, **o, entry.conflict);
        entry.theirsStands = true;
    } else {
        entry.record = mergedRecord(b ? **b : PalloRecord::empty(), **o, **t, entry.conflict);
    }
    if (!(entry.record == **o)) {
        entry.kind = Entry::Kind::merged;
    }
    return entry;
}

// Puts `entry` under `id` in `records`, where ours stood; `theirs` is what theirs holds there.
void put(RecordCodec::RecordMap &records, const QString &id, Entry &&entry, const SharedRecord *theirs)
{
    if (entry.kind == Entry::Kind::merged) {
        records.insert(id, std::move(entry.record));
    } else if (theirs) {
        records.insert(id, *theirs);
    } else {
        records.remove(id);
    }
}

// Calls `visit` once for each id of `first`, `second` and `third`, without collecting them.
template <typename F>
void forEachId(const RecordCodec::RecordMap &first, const RecordCodec::RecordMap &second,
               const RecordCodec::RecordMap &third, F visit)
{
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        visit(it.key());
    }
    for (auto it = second.cbegin(); it != second.cend(); ++it) {
        if (!first.contains(it.key())) {
            visit(it.key());
        }
    }
    for (auto it = third.cbegin(); it != third.cend(); ++it) {
        if (!first.contains(it.key()) && !second.contains(it.key())) {
            visit(it.key());
        }
    }
}

} // namespace

Outcome merge(const RecordCodec::RecordMap &base, const RecordCodec::RecordMap &ours,
              const RecordCodec::RecordMap &theirs, Clash clash)
{
    Outcome outcome;
    outcome.records = ours;
    forEachId(ours, theirs, base, [&](const QString &id) {
        const SharedRecord *t = find(theirs, id);
        Entry entry = mergedEntry(find(base, id), find(ours, id), t, clash);
        if (entry.conflict) {
            outcome.conflicts.insert(id, entry.theirsStands ? *find(ours, id) : *t);
        }
        if (entry.kind == Entry::Kind::ours) {
            return;
        }
        if (!entry.conflict) {
            outcome.taken.append(id);
        }
        put(outcome.records, id, std::move(entry), t);
    });
    outcome.taken.sort();
    return outcome;
}

QStringList differingIds(const RecordCodec::RecordMap &a, const RecordCodec::RecordMap &b)
{
    QStringList ids;
    if (a.isSharedWith(b)) {
        return ids;
    }
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!same(&*it, find(b, it.key()))) {
            ids.append(it.key());
        }
    }
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        if (!a.contains(it.key())) {
            ids.append(it.key());
        }
    }
    return ids;
}

RecordCodec::RecordMap rebased(const RecordCodec::RecordMap &seen, const RecordCodec::RecordMap &records,
                               const RecordCodec::RecordMap &base)
{
    if (seen.isSharedWith(base) || seen == base) {
        return records;
    }
    if (seen.isSharedWith(records)) {
        return base;
    }
    // Entry by entry: a record changed here keeps what `base` holds beyond `seen` in it too.
    return merge(seen, records, base).records;
}

bool rebaseEntries(const RecordCodec::RecordMap &seen, RecordCodec::RecordMap &records,
                   const RecordCodec::RecordMap &base, const QStringList &changed)
{
    bool took = false;
    for (const QString &id : changed) {
        const SharedRecord *theirs = find(base, id);
        Entry entry = mergedEntry(find(seen, id), find(records, id), theirs);
        if (entry.kind != Entry::Kind::ours) {
            put(records, id, std::move(entry), theirs);
            took = true;
        }
    }
    return took;
}

} // namespace StoreMerge
