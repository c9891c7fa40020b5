/*
 * Gives each suggested change an identity, a title and a second line for review, and groups
 * changes into a proposal with a selection. The factories wrap their arguments in the matching
 * variant case, and id, title, detail and qHash branch on that case through std::visit, so a new
 * case does not compile until each of them handles it. Selection is kept as a set of item ids, not
 * as flags on the items. The constructor, selectedItems and ProposalBuilder::rebuiltFor therefore
 * rely on id() returning the same text for the same item.
 */
#include "PalloCore/AI/Proposal.h"

#include "PalloCore/Common/Text.h"

#include <QCoreApplication>

namespace {
// Inherits the call operators of the given lambdas, so that overload resolution picks the branch
// by the type the variant holds.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the lambdas be passed without naming their types, which cannot be spelled out.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// The context "ProposalItem" is part of the lookup key, so translations must be filed under it; a
// text without a translation comes back unchanged.
QString tr(const char *text) { return QCoreApplication::translate("ProposalItem", text); }
} // namespace

ProposalItem ProposalItem::setField(WritableField field, std::optional<QString> old, QString new_)
{
    return {SetField{field, std::move(old), std::move(new_)}};
}
ProposalItem ProposalItem::addTag(QString key) { return {AddTag{std::move(key)}}; }
ProposalItem ProposalItem::removeTag(QString key) { return {RemoveTag{std::move(key)}}; }
ProposalItem ProposalItem::addLink(QuickLink link) { return {AddLink{std::move(link)}}; }
ProposalItem ProposalItem::addInteraction(Interaction interaction) { return {AddInteraction{std::move(interaction)}}; }
ProposalItem ProposalItem::appendAbout(QString text) { return {AppendAbout{std::move(text)}}; }

QString ProposalItem::id() const
{
    // A field's id leaves out the old and new values, so the item keeps its selection when
    // rebuiltFor refreshes the old value. Items with equal ids are selected and deselected
    // together.
    return std::visit(
        Overloaded{
            [](const SetField &c) { return QStringLiteral("field:") + WritableFields::rawValue(c.field); },
            [](const AddTag &c) { return QStringLiteral("tag+") + c.key; },
            [](const RemoveTag &c) { return QStringLiteral("tag-") + c.key; },
            [](const AddLink &c) { return QStringLiteral("link:") + c.link.url; },
            [](const AddInteraction &c) {
                // The UUID, not the text, keeps two interactions with the same wording apart.
                return QStringLiteral("interaction:") + Text::uuidText(c.interaction.id);
            },
            [](const AppendAbout &) { return QStringLiteral("about"); },
        },
        change);
}

QString ProposalItem::title() const
{
    // The placeholder is filled after translation, so a translation may move it within the
    // sentence.
    return std::visit(
        Overloaded{
            [](const SetField &c) { return WritableFields::label(c.field); },
            [](const AddTag &c) { return tr("Add to circle “%1”").arg(c.key); },
            [](const RemoveTag &c) { return tr("Remove from circle “%1”").arg(c.key); },
            [](const AddLink &c) { return tr("Add link: %1").arg(c.link.title); },
            [](const AddInteraction &) { return tr("Log interaction"); },
            [](const AppendAbout &) { return tr("Append to notes"); },
        },
        change);
}

std::optional<QString> ProposalItem::detail() const
{
    // The branches spell out their return type because std::visit needs the same one from each;
    // nullopt means the row has no second line.
    return std::visit(Overloaded{
                          [](const SetField &c) -> std::optional<QString> { return c.new_; },
                          [](const AddTag &) -> std::optional<QString> { return std::nullopt; },
                          [](const RemoveTag &) -> std::optional<QString> { return std::nullopt; },
                          [](const AddLink &c) -> std::optional<QString> { return c.link.url; },
                          [](const AddInteraction &c) -> std::optional<QString> { return c.interaction.text; },
                          [](const AppendAbout &c) -> std::optional<QString> { return c.text; },
                      },
                      change);
}

Proposal::Proposal(std::optional<QString> personID, Interaction::Source source, bool leftDevice, QString summary,
                   QList<ProposalItem> items)
    : id(QUuid::createUuid()), personID(std::move(personID)), source(std::move(source)), leftDevice(leftDevice),
      summary(std::move(summary)), items(std::move(items))
{
    // Reads the member through `this`, since the parameter of the same name has already been moved
    // from.
    for (const ProposalItem &item : std::as_const(this->items))
        selected.insert(item.id());
}

QList<ProposalItem> Proposal::selectedItems() const
{
    QList<ProposalItem> result;
    // Walks the items and not the set, because a QSet has no dependable order and ProposalApplier
    // applies the result in sequence. A selected id without an item has no effect.
    for (const ProposalItem &item : items) {
        if (selected.contains(item.id()))
            result.append(item);
    }
    return result;
}

size_t qHash(const ProposalItem &item, size_t seed)
{
    // The case index goes in first; otherwise adding and removing the same tag would hash alike.
    seed = qHashMulti(seed, item.change.index());
    return std::visit(
        Overloaded{
            [seed](const ProposalItem::SetField &c) {
                // Hashing has_value() as well separates a missing old value from an empty one,
                // which equality also tells apart.
                return qHashMulti(seed, int(c.field), c.old.value_or(QString()), c.old.has_value(), c.new_);
            },
            [seed](const ProposalItem::AddTag &c) { return qHash(c.key, seed); },
            [seed](const ProposalItem::RemoveTag &c) { return qHash(c.key, seed); },
            [seed](const ProposalItem::AddLink &c) { return qHash(c.link, seed); },
            [seed](const ProposalItem::AddInteraction &c) { return qHash(c.interaction, seed); },
            [seed](const ProposalItem::AppendAbout &c) { return qHash(c.text, seed); },
        },
        item.change);
}

size_t qHash(const Proposal &proposal, size_t seed)
{
    // Covers the same members that the defaulted equality compares; a member added to Proposal
    // belongs here too if its value should influence the hash.
    seed = qHashMulti(seed, proposal.id, proposal.personID.value_or(QString()), proposal.personID.has_value(),
                      proposal.source, proposal.leftDevice, proposal.providerName, proposal.summary);
    // Items are hashed in sequence, as list equality depends on order, while the hash of the
    // selected set does not depend on the order of its elements.
    seed = qHashRange(proposal.items.cbegin(), proposal.items.cend(), seed);
    return qHashMulti(seed, proposal.selected);
}
