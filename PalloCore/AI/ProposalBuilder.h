#pragma once

#include "PalloCore/AI/AITypes.h"
#include "PalloCore/AI/Proposal.h"

#include <QDateTime>

struct PalloRecord;

// Turns a model's structured answer into a proposal against the person's record as it stands,
// keeping only what would change something. Pure; never fails (unusable parts are dropped).
namespace ProposalBuilder {

Proposal fromExtraction(const ExtractedProfile &extracted, const PalloRecord &record, const QString &personID,
                        const Interaction::Source &source, bool leftDevice);
// `record` is PalloRecord::empty() when the capture is not tied to a person.
Proposal fromCapture(const CaptureResult &capture, const PalloRecord &record,
                     const std::optional<QString> &personID, const QDateTime &now,
                     const Interaction::Source &source, bool leftDevice);

// The proposal as it would have been built against `record`: each field item compares its new
// value with the record's field now (old value re-read, dropped when nothing would change) and a
// circle the record already has is dropped. Other items, the selection of the kept items and
// fields 1 to 5 stay. For a proposal made before its person was known (a capture for nobody in
// particular), once the user picks the person.
Proposal rebuiltFor(const Proposal &proposal, const PalloRecord &record);

// Noon UTC of a yyyy-MM-dd day; nothing for absent, empty or malformed text (not trimmed).
std::optional<QDateTime> interactionDate(const std::optional<QString> &text);

} // namespace ProposalBuilder
