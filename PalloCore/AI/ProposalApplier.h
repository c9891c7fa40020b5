#pragma once

#include "PalloCore/AI/Proposal.h"
#include "PalloCore/Records/FieldChange.h"

#include <QDateTime>
#include <QList>

struct PalloRecord;

// The one place where a reviewed proposal changes a record, and where a recorded field change is
// undone. Pure functions over values, safe on any thread; callers run them inside a record
// mutation of ProfileSyncEngine, which serialises and stores.
namespace ProposalApplier {

// What apply() did: how many selected items took effect and which were refused (a custom link
// beyond the limit of five).
struct Report {
    int applied = 0;
    QList<ProposalItem> refused;
};

// Writes the selected items in order and records every field it sets in the history, newest
// first, with as old value what the record holds when the change runs. Sets updatedAt to `now`.
PalloRecord apply(const Proposal &proposal, PalloRecord record, const QDateTime &now, Report *report = nullptr);

// Writes the change's old value back and records the reverse change (source user). A change
// whose field is not a writable field leaves the record untouched, updatedAt included.
PalloRecord revert(const FieldChange &change, PalloRecord record, const QDateTime &now);

} // namespace ProposalApplier
