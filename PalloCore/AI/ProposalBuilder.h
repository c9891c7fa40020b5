#pragma once

#include "PalloCore/AI/AITypes.h"
#include "PalloCore/AI/Proposal.h"

#include <QDateTime>

struct Profile;

// Turns a model's structured answer into a proposal against the person as their page shows them
// (the address book's card merged with Pallo's record), keeping only what would change something:
// a field item's old value is the shown one, and a value equal to it is no change. What the model
// may not propose (AnswerChecks: a malformed address or link, a text too long for its row, circles
// past the cap) is dropped and counted in the log. Pure; never fails.
namespace ProposalBuilder {

Proposal fromExtraction(const ExtractedProfile &extracted, const Profile &person, const Interaction::Source &source,
                        bool leftDevice);
// `person` is an empty Profile (no card, the empty record) when the capture is not tied to anyone;
// the proposal then names nobody.
Proposal fromCapture(const CaptureResult &capture, const Profile &person, const std::optional<QString> &personID,
                     const QDateTime &now, const Interaction::Source &source, bool leftDevice);

// The proposal as it would have been built against `person`: each field item compares its new
// value with the value shown now (old value re-read, dropped when nothing would change) and a
// circle the record already has is dropped. Other items, the selection of the kept items and
// fields 1 to 5 stay. For a proposal made before its person was known (a capture for nobody in
// particular), once the user picks the person.
Proposal rebuiltFor(const Proposal &proposal, const Profile &person);

// The value of `field` the person page shows: the record's, or for company, job title and e-mail
// address the card's when the record holds none.
std::optional<QString> shownValue(WritableField field, const Profile &person);

// Noon UTC of a yyyy-MM-dd day; nothing for absent, empty or malformed text (not trimmed).
std::optional<QDateTime> interactionDate(const std::optional<QString> &text);

} // namespace ProposalBuilder
