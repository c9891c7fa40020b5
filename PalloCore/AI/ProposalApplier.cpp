#include "PalloCore/AI/ProposalApplier.h"

#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/QuickLinkPolicy.h"

#include <QSet>

namespace ProposalApplier {

PalloRecord apply(const Proposal &proposal, PalloRecord record, const QDateTime &now, Report *report)
{
    Report outcome;
    // Circle membership is looked up in a set, so a long answer applies in linear time.
    QSet<QString> tags(record.tags.cbegin(), record.tags.cend());
    for (const ProposalItem &item : proposal.selectedItems()) {
        bool applied = true;
        if (const auto *set = std::get_if<ProposalItem::SetField>(&item.change)) {
            // The value being replaced is the record's own at this moment: the proposal may have been
            // built against another person's record (a capture whose person is chosen in review) or
            // the field may have changed since.
            const std::optional<QString> old = WritableFields::read(set->field, record);
            WritableFields::write(set->field, set->new_, record);
            record.recordChange(WritableFields::rawValue(set->field), old, set->new_, proposal.source, now);
        } else if (const auto *add = std::get_if<ProposalItem::AddTag>(&item.change)) {
            if (!tags.contains(add->key)) {
                tags.insert(add->key);
                record.tags.append(add->key);
            }
        } else if (const auto *remove = std::get_if<ProposalItem::RemoveTag>(&item.change)) {
            if (tags.remove(remove->key))
                record.tags.removeAll(remove->key);
        } else if (const auto *link = std::get_if<ProposalItem::AddLink>(&item.change)) {
            try {
                record.links = QuickLinkPolicy::adding(link->link, record.links);
            } catch (const PalloError &) {
                applied = false; // the custom-link limit; the other items still apply
                outcome.refused.append(item);
            }
        } else if (const auto *entry = std::get_if<ProposalItem::AddInteraction>(&item.change)) {
            record.insertInteraction(entry->interaction);
        } else if (const auto *about = std::get_if<ProposalItem::AppendAbout>(&item.change)) {
            record.about = record.about.isEmpty() ? about->text : record.about + QStringLiteral("\n\n") + about->text;
        }
        if (applied)
            ++outcome.applied;
    }
    record.updatedAt = Text::wholeSeconds(now);
    if (report)
        *report = std::move(outcome);
    return record;
}

PalloRecord revert(const FieldChange &change, PalloRecord record, const QDateTime &now)
{
    const std::optional<WritableField> field = WritableFields::fromRawValue(change.field);
    if (!field)
        return record;
    WritableFields::write(*field, change.old, record);
    record.recordChange(change.field, change.new_, change.old, Interaction::Source::user(), now);
    record.updatedAt = Text::wholeSeconds(now);
    return record;
}

} // namespace ProposalApplier
