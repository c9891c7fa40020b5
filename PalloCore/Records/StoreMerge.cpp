#include "PalloCore/Records/StoreMerge.h"

#include <QSet>

#include <optional>

namespace StoreMerge {

namespace {

std::optional<SharedRecord> find(const RecordCodec::RecordMap &records, const QString &id)
{
    const auto it = records.constFind(id);
    return it == records.cend() ? std::nullopt : std::optional<SharedRecord>(*it);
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
        if (t) {
            outcome.conflicts.insert(id, *t);
        }
        // Removed there and changed here: ours stands.
    }
    outcome.taken.sort();
    return outcome;
}

} // namespace StoreMerge
