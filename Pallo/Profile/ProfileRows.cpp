/*
 * Answers what a timeline entry shows by looking into its variant. What both payloads have is read
 * through std::visit; what one case alone has goes through asInteraction() or asChange(), whose
 * null for the other case becomes an empty result. The two hash functions pair with the equality
 * that the header declares.
 */
#include "Pallo/Profile/ProfileRows.h"

#include "PalloCore/Common/Text.h"

size_t qHash(const DetailRow &row, size_t seed)
{
    // Covers the same three members that equality compares, so equal rows hash alike; a row
    // without a field puts -1 in its place.
    return qHashMulti(seed, row.label, row.value, row.field ? int(*row.field) : -1);
}

QUuid TimelineEntry::id() const
{
    return std::visit([](const auto &payload) { return payload.id; }, m_value);
}

QString TimelineEntry::idText() const
{
    return id().toString(QUuid::WithoutBraces).toUpper();
}

QDateTime TimelineEntry::date() const
{
    return std::visit([](const auto &payload) { return payload.date; }, m_value);
}

QString TimelineEntry::kindName() const
{
    if (const Interaction *interaction = asInteraction())
        return Interaction::rawValue(interaction->kind);
    return QStringLiteral("change");
}

QString TimelineEntry::text() const
{
    const Interaction *interaction = asInteraction();
    // An entry stored before answers lost their hidden controls shows without them.
    return interaction ? Text::withoutHiddenControls(interaction->text) : QString();
}

QString TimelineEntry::sourceName() const
{
    return std::visit([](const auto &payload) { return Interaction::sourceKindText(payload.source.kind); },
                      m_value);
}

bool TimelineEntry::isMemory() const
{
    const Interaction *interaction = asInteraction();
    return interaction && interaction->source.kind == Interaction::Source::Case::user;
}

QString TimelineEntry::field() const
{
    const FieldChange *change = asChange();
    return change ? change->field : QString();
}

QString TimelineEntry::fieldLabel() const
{
    const FieldChange *change = asChange();
    if (!change)
        return {};
    const std::optional<WritableField> known = WritableFields::fromRawValue(change->field);
    return known ? WritableFields::label(*known) : change->field;
}

QVariant TimelineEntry::oldValue() const
{
    const FieldChange *change = asChange();
    return change && change->old ? QVariant(*change->old) : QVariant();
}

QVariant TimelineEntry::newValue() const
{
    const FieldChange *change = asChange();
    return change && change->new_ ? QVariant(*change->new_) : QVariant();
}

QList<ProfileAction> TimelineEntry::actions() const
{
    if (const FieldChange *change = asChange())
        return {ProfileAction::revert(change->id)};
    // The change case is settled above, so this separates the user's own entries from the
    // automatic and AI ones, which fall through to no actions.
    if (isMemory())
        return {ProfileAction::editMemory(id()), ProfileAction::deleteMemory(id())};
    return {};
}

size_t qHash(const TimelineEntry &entry, size_t seed)
{
    // Equal entries share case, id and date, so they hash alike. Two versions of one entry that
    // differ in text alone collide, and equality tells them apart.
    return qHashMulti(seed, entry.isChange(), entry.id(), entry.date());
}
