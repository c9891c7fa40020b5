/*
 * Turns a model's answer into changes that can be reviewed, and refits an existing proposal to a
 * given person. fromExtraction and fromCapture pass field values, tags and links through helpers
 * that compare them with the profile, test them against AnswerChecks and append what is new and
 * acceptable. One Dropped counter travels through the helpers and reports when the building
 * function ends. rebuiltFor repeats the field comparison and the tag check for the person it is
 * given. No record is written here; ProposalApplier does that with the selected items.
 */
#include "PalloCore/AI/ProposalBuilder.h"

#include "PalloCore/AI/AnswerChecks.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/QuickLinkPolicy.h"
#include "PalloCore/Records/Tag.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

namespace {

// Counts what an answer held that may not be proposed, and says so in the log once per answer.
class Dropped {
public:
    explicit Dropped(const char *answer) : m_answer(answer) {}
    ~Dropped()
    {
        // Logging from the destructor gives at most one line per answer, after the helpers have
        // finished counting. Just the number is logged, not the values.
        if (m_count > 0)
            qCInfo(lcAI, "%s: %d value(s) of the model's answer dropped as unusable", m_answer, m_count);
    }
    void operator++() { ++m_count; }

private:
    // Only the pointer is kept, so the text must outlive the object; the callers pass string
    // literals.
    const char *m_answer;
    int m_count = 0;
};

void appendFieldChange(QList<ProposalItem> &items, WritableField field, const QString &proposed,
                       const Profile &person, Dropped &dropped)
{
    const QString value = Text::trimmed(proposed);
    // A blank value is skipped before the check and not counted as dropped, so an answer cannot
    // propose to clear a field.
    if (value.isEmpty())
        return;
    if (!AnswerChecks::acceptsValue(field, value)) {
        ++dropped;
        return;
    }
    const std::optional<QString> old = ProposalBuilder::shownValue(field, person);
    // Case and outer spaces do not count as a change: a recorded "Acme " and a proposed "acme"
    // produce no item. A missing old value compares as empty and so differs from the value here,
    // which is not blank.
    if (Text::lowercased(Text::trimmed(old.value_or(QString()))) == Text::lowercased(value))
        return;
    items.append(ProposalItem::setField(field, old, value));
}

void appendTagItems(QList<ProposalItem> &items, const QStringList &names, const QStringList &existing,
                    Dropped &dropped)
{
    // The record's tags are taken to be normalised keys already; only the model's names are
    // normalised below.
    QSet<QString> keys(existing.cbegin(), existing.cend());
    qsizetype proposed = 0;
    for (const QString &name : names) {
        const QString key = Tag::normalizedNameKey(name);
        // Runs before the limit check, so a tag the person already has, or one repeated after
        // being accepted, neither uses a slot nor counts as dropped.
        if (key.isEmpty() || keys.contains(key))
            continue;
        // The limit applies to accepted tags, not to names read. Once it is reached the loop goes
        // on, so that further new names are counted as dropped.
        if (proposed == AnswerChecks::maximumCircles ||
            !AnswerChecks::fits(key, AnswerChecks::maximumCircleNameLength) || !Text::isOneLine(key)) {
            ++dropped;
            continue;
        }
        keys.insert(key);
        items.append(ProposalItem::addTag(key));
        ++proposed;
    }
}

void appendLinkItems(QList<ProposalItem> &items, const QList<ExtractedLink> &links,
                     const QList<QuickLink> &existing, Dropped &dropped)
{
    QSet<QString> knownURLs;
    QSet<int> knownKinds; // QuickLink::Kind
    for (const QuickLink &link : existing) {
        // An existing link whose URL cannot be normalised still blocks its kind below, but takes
        // no part in the URL comparison.
        if (const std::optional<QString> url = QuickLinkPolicy::normalizedURL(link.url))
            knownURLs.insert(*url);
        knownKinds.insert(int(link.kind));
    }
    for (const ExtractedLink &extracted : links) {
        const std::optional<QString> url = QuickLinkPolicy::normalizedURL(extracted.url);
        // Only web links: a model reading pasted text may copy any scheme it finds there.
        if (url && !AnswerChecks::acceptsLink(*url)) {
            ++dropped;
            continue;
        }
        // An unreadable or already known URL is passed over without being counted, unlike one
        // refused by acceptsLink above.
        if (!url || knownURLs.contains(*url))
            continue;
        const QuickLink::Kind kind = QuickLinkPolicy::kind(*url, extracted.kind);
        // A person gets at most one suggested link per kind other than custom, and none for a kind
        // already present. Custom links are not limited here; the limit is met in ProposalApplier,
        // which reports a refused link.
        if (kind != QuickLink::Kind::custom && knownKinds.contains(int(kind)))
            continue;
        QuickLink link;
        link.id = QUuid::createUuid();
        link.kind = kind;
        link.title = QuickLinkPolicy::title(kind, *url);
        link.url = *url;
        items.append(ProposalItem::addLink(link));
        // Both sets grow with each accepted link, so a repeat later in the same answer is
        // recognised too.
        knownURLs.insert(*url);
        if (kind != QuickLink::Kind::custom)
            knownKinds.insert(int(kind));
    }
}

// A text of several lines as it may be stored and shown: trimmed, without hidden controls
// (Text::withoutHiddenControls); nothing when that leaves it blank.
std::optional<QString> shownText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Controls are removed before trimming, so spaces that were shielded by a control at either
    // end go as well, and a text made up of just these becomes blank.
    const QString shown = Text::trimmed(Text::withoutHiddenControls(*text));
    return shown.isEmpty() ? std::nullopt : std::optional<QString>(shown);
}

} // namespace

namespace ProposalBuilder {

// Reads a day in the form yyyy-MM-dd and gives nothing for other input; fromCapture then uses the
// current time.
std::optional<QDateTime> interactionDate(const std::optional<QString> &text)
{
    static const QRegularExpression dayPattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    if (!text || text->isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = dayPattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks digits only, so month 13 or 30 February gets this far and is rejected
    // here.
    if (!day.isValid())
        return std::nullopt;
    // Noon UTC keeps the calendar day when shown in local time: 00:00 at twelve hours behind,
    // 23:00 at eleven hours ahead. Midnight UTC would fall on the previous day anywhere behind
    // UTC.
    return QDateTime(day, QTime(12, 0), QTimeZone::utc());
}

// Company, job title and email are asked of the profile, the rest of its record. The old value in
// an item can therefore differ from the record's own, which ProposalApplier reads afresh for the
// history.
std::optional<QString> shownValue(WritableField field, const Profile &person)
{
    switch (field) {
    case WritableField::company:
        return person.company();
    case WritableField::jobTitle:
        return person.jobTitle();
    case WritableField::email:
        return person.email();
    default:
        return WritableFields::read(field, person.record);
    }
}

Proposal fromExtraction(const ExtractedProfile &extracted, const Profile &person, const Interaction::Source &source,
                        bool leftDevice)
{
    Dropped dropped("extraction");
    // The order of this table is the order of the field items in the proposal, and thus the order
    // in which they are applied.
    const std::pair<WritableField, std::optional<QString>> values[] = {
        {WritableField::jobTitle, extracted.jobTitle},
        {WritableField::company, extracted.company},
        {WritableField::team, extracted.team},
        {WritableField::school, extracted.school},
        {WritableField::major, extracted.major},
        {WritableField::graduationYear, extracted.graduationYear},
        {WritableField::currentCity, extracted.currentCity},
        {WritableField::hometown, extracted.hometown},
        {WritableField::email, extracted.email},
    };
    QList<ProposalItem> items;
    for (const auto &[field, value] : values) {
        if (value)
            appendFieldChange(items, field, *value, person, dropped);
    }
    appendTagItems(items, extracted.tags, person.record->tags, dropped);
    appendLinkItems(items, extracted.links, person.record->links, dropped);

    const std::optional<QString> told = shownText(extracted.summary);
    // A summary that is too long is replaced by the count text, not shortened, and is counted as
    // dropped.
    const bool showable = told && AnswerChecks::fits(*told, AnswerChecks::maximumSummaryLength);
    if (told && !showable)
        ++dropped;
    // Needs the final number of items, so it must stay after the helpers and before the list is
    // moved into the proposal.
    const QString summary = showable ? *told
                                     : QCoreApplication::translate("ProposalBuilder", "Found %n updates",
                                                                   nullptr, int(items.size()));
    return Proposal(person.id(), source, leftDevice, summary, std::move(items));
}

// `person` supplies the values to compare with, while `personID` says whom the proposal belongs to
// and may be empty. A proposal built this way can be refitted with rebuiltFor once a person is
// chosen.
Proposal fromCapture(const CaptureResult &capture, const Profile &person, const std::optional<QString> &personID,
                     const QDateTime &now, const Interaction::Source &source, bool leftDevice)
{
    Dropped dropped("capture");
    // One entry per field name, at its first position, with its last value.
    QList<QString> order;
    QHash<QString, QString> lastValue;
    for (const FieldUpdate &update : capture.fieldUpdates) {
        // Updates jobTitle=A, company=B, jobTitle=C give jobTitle=C, then company=B. This leaves
        // one item per field name, which matters because the item id contains the field but not
        // the value.
        if (!lastValue.contains(update.field))
            order.append(update.field);
        lastValue.insert(update.field, update.value);
    }
    QList<ProposalItem> items;
    for (const QString &name : std::as_const(order)) {
        // A name that is not a writable field is skipped without being counted as dropped.
        if (const std::optional<WritableField> field = WritableFields::fromRawValue(name))
            appendFieldChange(items, *field, lastValue.value(name), person, dropped);
    }

    const std::optional<QString> interactionText = shownText(capture.interactionText);
    // The text decides whether there is an interaction at all: when it is missing, blank or too
    // long, the kind and date of the answer are ignored as well.
    if (interactionText &&
        !AnswerChecks::fits(*interactionText, AnswerChecks::maximumInteractionTextLength)) {
        ++dropped;
    } else if (interactionText) {
        // A missing kind and an unrecognised one both become met, so a wrong label does not cost
        // the user the entry.
        const Interaction::Kind kind =
            capture.interactionKind ? Interaction::kindFromRawValue(*capture.interactionKind).value_or(Interaction::Kind::met)
                                    : Interaction::Kind::met;
        const QDateTime date = interactionDate(capture.interactionDate).value_or(now);
        items.append(ProposalItem::addInteraction(
            Interaction(QUuid::createUuid(), date, kind, *interactionText, source)));
    }
    appendTagItems(items, capture.tags, person.record->tags, dropped);
    if (const std::optional<QString> about = shownText(capture.aboutAppend)) {
        if (AnswerChecks::fits(*about, AnswerChecks::maximumAboutAppendLength))
            items.append(ProposalItem::appendAbout(*about));
        else
            ++dropped;
    }

    const QString summary =
        QCoreApplication::translate("ProposalBuilder", "Captured %n updates", nullptr, int(items.size()));
    return Proposal(personID, source, leftDevice, summary, std::move(items));
}

// Compares the proposal's items with `person` again and carries over the user's choices. The copy
// keeps its id, personID, source and provider name; items and selection are built anew.
Proposal rebuiltFor(const Proposal &proposal, const Profile &person)
{
    Dropped dropped("review"); // the items passed the checks when they were built
    Proposal rebuilt = proposal;
    rebuilt.items.clear();
    rebuilt.selected.clear();
    const QSet<QString> tags(person.record->tags.cbegin(), person.record->tags.cend());
    for (const ProposalItem &item : proposal.items) {
        QList<ProposalItem> kept;
        if (const auto *set = std::get_if<ProposalItem::SetField>(&item.change)) {
            // Building the item again refreshes its old value and removes it when this person
            // already has the proposed one: company "Acme" disappears for someone recorded at
            // Acme.
            appendFieldChange(kept, set->field, set->new_, person, dropped);
        } else if (const auto *tag = std::get_if<ProposalItem::AddTag>(&item.change); !tag || !tags.contains(tag->key)) {
            // Reached by tags the person lacks and by the remaining cases, which are kept as they
            // are. Links are not compared again here; ProposalApplier passes them to
            // QuickLinkPolicy::adding.
            kept.append(item);
        }
        for (const ProposalItem &k : std::as_const(kept)) {
            // The choice is looked up by id in the old selection, so an item the user excluded
            // stays excluded, and the id of an item that was removed is not carried along.
            if (proposal.selected.contains(k.id()))
                rebuilt.selected.insert(k.id());
            rebuilt.items.append(k);
        }
    }
    return rebuilt;
}

} // namespace ProposalBuilder
