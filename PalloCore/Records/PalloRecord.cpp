/*
 * Keeps a record's timeline and change history in order and passes the dates it takes in through
 * Text::wholeSeconds. Both lists run newest first by different means: insertInteraction looks for
 * the place by date, while recordChange puts each change at the front without comparing dates.
 * Calls to recordChange must therefore come in time order.
 */
#include "PalloCore/Records/PalloRecord.h"

#include "PalloCore/Common/Text.h"

BriefingCache::BriefingCache(const QString &contentHash, const QString &summary, const QString &opener,
                             const QDateTime &generatedAt, const QString &model, bool leftDevice,
                             const QString &providerName)
    : contentHash(contentHash), summary(summary), opener(opener),
      generatedAt(Text::wholeSeconds(generatedAt)), model(model), leftDevice(leftDevice),
      providerName(providerName)
{
}

FieldChange::FieldChange(const QUuid &id, const QDateTime &date, const QString &field,
                         const std::optional<QString> &old, const std::optional<QString> &new_,
                         const Interaction::Source &source)
    : id(id), date(Text::wholeSeconds(date)), field(field), old(old), new_(new_), source(source)
{
}

PalloRecord::PalloRecord() : updatedAt(distantPast()) {}

PalloRecord::PalloRecord(const QDateTime &updatedAt) : updatedAt(Text::wholeSeconds(updatedAt)) {}

PalloRecord PalloRecord::empty()
{
    // Built once on first use and returned by value, so changing the result leaves the shared
    // record alone.
    static const PalloRecord shared;
    return shared;
}

QDateTime PalloRecord::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

bool PalloRecord::isEmpty() const
{
    return tags.isEmpty() && links.isEmpty() && interactions.isEmpty() && details.isEmpty() && !birthday &&
           !messageHandle && !findMyURL && !gmailTemplate && Text::isBlank(about);
}

std::optional<QDateTime> PalloRecord::lastContacted() const
{
    std::optional<QDateTime> latest;
    for (const Interaction &interaction : interactions) {
        // The whole list is scanned, so the result does not depend on its order.
        if (Interaction::isContact(interaction.kind) && (!latest || interaction.date > *latest))
            latest = interaction.date;
    }
    return latest;
}

void PalloRecord::insertInteraction(Interaction interaction)
{
    interaction.date = Text::wholeSeconds(interaction.date);
    for (qsizetype i = 0; i < interactions.size(); ++i) {
        // Strictly earlier: into days 5, 3, 3, 1 a new 3 goes just before the 1, after its equals.
        if (interactions.at(i).date < interaction.date) {
            interactions.insert(i, std::move(interaction));
            return;
        }
    }
    interactions.append(std::move(interaction));
}

void PalloRecord::recordChange(const QString &field, const std::optional<QString> &old,
                               const std::optional<QString> &new_, const Interaction::Source &source,
                               const QDateTime &at)
{
    changes.prepend(FieldChange(QUuid::createUuid(), at, field, old, new_, source));
    // The oldest change is last, so a 51st entry pushes that one out.
    if (changes.size() > maxChanges)
        changes.resize(maxChanges);
}
