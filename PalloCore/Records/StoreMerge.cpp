#include "PalloCore/Records/StoreMerge.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace StoreMerge {

namespace {

std::optional<SharedRecord> find(const RecordCodec::RecordMap &records, const QString &id)
{
    const auto it = records.constFind(id);
    return it == records.cend() ? std::nullopt : std::optional<SharedRecord>(*it);
}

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
            merged.kept.append(before ? mergedValue(*before, entry, *there, conflict) : entry);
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

// A cache, never a conflict: the side that changed it, or the newer briefing when both did.
std::optional<BriefingCache> mergedBriefing(const std::optional<BriefingCache> &base,
                                            const std::optional<BriefingCache> &ours,
                                            const std::optional<BriefingCache> &theirs)
{
    bool both = false;
    const std::optional<BriefingCache> one = mergedValue(base, ours, theirs, both);
    if (!both || !theirs) {
        return one;
    }
    return !ours || ours->generatedAt < theirs->generatedAt ? theirs : ours;
}

Details mergedDetails(const Details &base, const Details &ours, const Details &theirs, bool &conflict)
{
    Details merged;
    for (std::optional<QString> Details::*member :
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
    merged.tags = inPosition(mergedEntries(base.tags, ours.tags, theirs.tags, never));
    merged.links = inPosition(mergedEntries(base.links, ours.links, theirs.links, conflict));
    merged.details = mergedDetails(base.details, ours.details, theirs.details, conflict);
    merged.birthday = mergedValue(base.birthday, ours.birthday, theirs.birthday, conflict);
    merged.messageHandle = mergedValue(base.messageHandle, ours.messageHandle, theirs.messageHandle, conflict);
    merged.findMyURL = mergedValue(base.findMyURL, ours.findMyURL, theirs.findMyURL, conflict);
    merged.gmailTemplate = mergedValue(base.gmailTemplate, ours.gmailTemplate, theirs.gmailTemplate, conflict);
    merged.about = mergedValue(base.about, ours.about, theirs.about, conflict);
    merged.interactions = byDate(mergedEntries(base.interactions, ours.interactions, theirs.interactions, conflict));
    // May hold more than the 50 changes a record keeps: the next recorded change trims it.
    merged.changes = byDate(mergedEntries(base.changes, ours.changes, theirs.changes, conflict));
    merged.aiCloudOptOut = mergedValue(base.aiCloudOptOut, ours.aiCloudOptOut, theirs.aiCloudOptOut, conflict);
    merged.briefingCache = mergedBriefing(base.briefingCache, ours.briefingCache, theirs.briefingCache);
    merged.updatedAt = std::max(ours.updatedAt, theirs.updatedAt);
    return merged;
}

} // namespace

Outcome merge(const RecordCodec::RecordMap &base, const RecordCodec::RecordMap &ours,
              const RecordCodec::RecordMap &theirs)
{
    Outcome outcome;
    outcome.records = ours;
    QSet<QString> ids;
    for (const RecordCodec::RecordMap *side : {&base, &ours, &theirs}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            ids.insert(it.key());
        }
    }
    for (const QString &id : std::as_const(ids)) {
        const std::optional<SharedRecord> b = find(base, id);
        const std::optional<SharedRecord> o = find(ours, id);
        const std::optional<SharedRecord> t = find(theirs, id);
        if (o == t || t == b) {
            continue; // the same on both sides, or changed here only: ours stands
        }
        if (o == b || !o) {
            // Changed there only, or changed there and removed here: theirs, so that nothing
            // either side holds is lost.
            if (t) {
                outcome.records.insert(id, *t);
            } else {
                outcome.records.remove(id);
            }
            outcome.taken.append(id);
            continue;
        }
        if (!t) {
            continue; // removed there and changed here: ours stands
        }
        bool conflict = false;
        const PalloRecord merged = mergedRecord(b ? **b : PalloRecord::empty(), **o, **t, conflict);
        if (conflict) {
            outcome.conflicts.insert(id, *t);
        }
        if (!(merged == **o)) {
            outcome.records.insert(id, merged);
            if (!conflict) {
                outcome.taken.append(id);
            }
        }
    }
    outcome.taken.sort();
    return outcome;
}

bool sameEntry(const RecordCodec::RecordMap &a, const RecordCodec::RecordMap &b, const QString &id)
{
    const auto inA = a.constFind(id);
    const auto inB = b.constFind(id);
    if (inA == a.cend() || inB == b.cend()) {
        return (inA == a.cend()) == (inB == b.cend());
    }
    return *inA == *inB;
}

QStringList differingIds(const RecordCodec::RecordMap &a, const RecordCodec::RecordMap &b)
{
    if (a.isSharedWith(b)) {
        return {};
    }
    QSet<QString> ids;
    for (const RecordCodec::RecordMap *side : {&a, &b}) {
        for (auto it = side->cbegin(); it != side->cend(); ++it) {
            if (!sameEntry(a, b, it.key())) {
                ids.insert(it.key());
            }
        }
    }
    return QStringList(ids.cbegin(), ids.cend());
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

} // namespace StoreMerge
