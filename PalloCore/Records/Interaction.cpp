#include "PalloCore/Records/Interaction.h"

#include "PalloCore/Common/Text.h"

#include <array>

namespace {
constexpr std::array kinds{Interaction::Kind::note,  Interaction::Kind::met,   Interaction::Kind::message,
                           Interaction::Kind::call,  Interaction::Kind::email, Interaction::Kind::other};
} // namespace

Interaction::Interaction(const QUuid &id, const QDateTime &date, Kind kind, const QString &text,
                         const Source &source, const std::optional<QString> &calendarEventHash,
                         const std::optional<QStringList> &calendarEventAliases)
    : id(id), date(Text::wholeSeconds(date)), text(text), calendarEventHash(calendarEventHash),
      calendarEventAliases(calendarEventAliases), source(source), kind(kind)
{
}

QSet<QString> Interaction::calendarKeys() const
{
    QSet<QString> keys;
    if (calendarEventHash)
        keys.insert(*calendarEventHash);
    if (calendarEventAliases) {
        for (const QString &alias : *calendarEventAliases)
            keys.insert(alias);
    }
    return keys;
}

QString Interaction::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("note");
    case Kind::met:
        return QStringLiteral("met");
    case Kind::message:
        return QStringLiteral("message");
    case Kind::call:
        return QStringLiteral("call");
    case Kind::email:
        return QStringLiteral("email");
    case Kind::other:
        return QStringLiteral("other");
    }
    return {};
}

std::optional<Interaction::Kind> Interaction::kindFromRawValue(QAnyStringView raw)
{
    // Read for every timeline entry of the records file: no list of kinds made each time.
    for (Kind kind : kinds) {
        if (QAnyStringView::equal(rawValue(kind), raw))
            return kind;
    }
    return std::nullopt;
}

QList<Interaction::Kind> Interaction::allKinds() { return QList<Kind>(kinds.begin(), kinds.end()); }

QString Interaction::sourceKindText(Source::Case kind)
{
    switch (kind) {
    case Source::Case::user:
        return QStringLiteral("user");
    case Source::Case::auto_:
        return QStringLiteral("auto");
    case Source::Case::ai:
        return QStringLiteral("ai");
    }
    return {};
}

size_t qHash(const Interaction::Source &source, size_t seed)
{
    return qHashMulti(seed, int(source.kind),
                      source.kind == Interaction::Source::Case::ai ? source.model : QString());
}

size_t qHash(const Interaction &interaction, size_t seed)
{
    seed = qHashMulti(seed, interaction.id, interaction.date, int(interaction.kind), interaction.text);
    seed = qHashMulti(seed, interaction.calendarEventHash.has_value(),
                      interaction.calendarEventHash.value_or(QString()));
    seed = qHashMulti(seed, interaction.calendarEventAliases.has_value());
    if (interaction.calendarEventAliases)
        seed = qHashRange(interaction.calendarEventAliases->cbegin(),
                          interaction.calendarEventAliases->cend(), seed);
    return qHash(interaction.source, seed);
}
