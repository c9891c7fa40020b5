/*
 * Checks how answers from an AI become reviewable proposals and how those proposals change a
 * person's record. Answers go in as ExtractedProfile or CaptureResult values, ProposalBuilder
 * turns them into items compared against a Profile, and ProposalApplier writes the selected items
 * into a copy of a PalloRecord, which can later be reverted change by change. The tests build
 * their own records and share nothing but a few constants, such as a fixed time, so they can run
 * in whatever order. Table-driven slots cover which values are accepted and how text is cleaned.
 * Several expectations pin exact limits and item order, so a changed limit in the library shows up
 * here.
 */
#include "PalloCore/AI/AnswerChecks.h"
#include "PalloCore/AI/ProposalApplier.h"
#include "PalloCore/AI/ProposalBuilder.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/Profile.h"

#include <QTest>
#include <QTimeZone>

namespace {

// Passed in wherever the builder or applier needs the current time, so results can be compared
// exactly. It also serves as the expected date when an answer gives no usable one.
const QDateTime now(QDate(2026, 6, 1), QTime(15, 30), QTimeZone::utc());
// One character of 14 UTF-16 units: a black flag and the tags of "gbsct".
const QString scotland = QString::fromUtf8("\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3"
                                           "\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF");
// Items built from answers must carry this source into interactions and history, while a revert is
// expected to record Interaction::Source::user() instead.
const Interaction::Source aiSource = Interaction::Source::ai(QStringLiteral("claude-opus-5"));

// Keeps the order of the items, so comparing the result with a list checks both which items were
// proposed and where they stand.
QStringList ids(const Proposal &proposal)
{
    QStringList result;
    for (const ProposalItem &item : proposal.items)
        result.append(item.id());
    return result;
}

// The person "p1" with no address-book details beyond the id, and `record`.
Profile person(const PalloRecord &record)
{
    Person card;
    card.id = QStringLiteral("p1");
    return Profile(card, record);
}

// Makes a new UUID on each call, so two links with the same kind and URL still differ by id. A
// test that compares a link later therefore keeps the returned object. The fixed title "t" is what
// shows up in the item title "Add link: t".
QuickLink link(QuickLink::Kind kind, const QString &url)
{
    return QuickLink{QUuid::createUuid(), kind, QStringLiteral("t"), url};
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row and reads the
// columns with QFETCH by name and type.
class TestProposals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Takes the fields through a round trip from enum to raw name and back, and from record to
    // value and back. The count is pinned, so adding a writable field means updating it here.
    void writableFields()
    {
        QCOMPARE(WritableFields::all().size(), 15);
        QCOMPARE(WritableFields::fromRawValue(QStringLiteral("jobTitle")), WritableField::jobTitle);
        // Lookup is exact: a different case, a blank inside the name or an empty name gives
        // nullopt instead of the nearest match.
        for (const QString &raw : {QStringLiteral("JobTitle"), QStringLiteral("job Title"), QString()})
            QCOMPARE(WritableFields::fromRawValue(raw), std::nullopt);
        PalloRecord record;
        // One record serves the whole loop and each field is cleared before the next turn. A write
        // that also landed in a later field would therefore be caught by that field's first read,
        // which expects nullopt.
        for (WritableField field : WritableFields::all()) {
            QCOMPARE(WritableFields::fromRawValue(WritableFields::rawValue(field)), field);
            QCOMPARE(WritableFields::read(field, record), std::nullopt);
            // Writing does no trimming, so two blanks come back as two blanks. An empty string,
            // however, clears the field to nullopt. Dropping blank values is left to the builder,
            // as the capture and extraction tests show.
            WritableFields::write(field, QStringLiteral("  "), record);
            QCOMPARE(WritableFields::read(field, record), QStringLiteral("  "));
            WritableFields::write(field, QString(), record);
            QCOMPARE(WritableFields::read(field, record), std::nullopt);
        }
        // The loop reads through the same class that writes, so it can't tell where a value is
        // stored. These lines look at the members directly: findMyURL sits on the record itself,
        // mutuals in its details.
        WritableFields::write(WritableField::findMyURL, QStringLiteral("u"), record);
        QCOMPARE(record.findMyURL, std::optional<QString>(QStringLiteral("u")));
        WritableFields::write(WritableField::mutuals, QStringLiteral("m"), record);
        QCOMPARE(record.details.mutuals, std::optional<QString>(QStringLiteral("m")));
    }

    // Pins the item ids, which are the keys of Proposal::selected, together with the titles and
    // details shown for them.
    void itemIdsTitlesAndSelection()
    {
        const QuickLink site = link(QuickLink::Kind::custom, QStringLiteral("https://a.example"));
        const Interaction met(QUuid::createUuid(), now, Interaction::Kind::met, QStringLiteral("lunch"), aiSource);
        const Proposal proposal(QStringLiteral("p"), aiSource, true, QStringLiteral("s"),
                                {ProposalItem::setField(WritableField::company, std::nullopt, QStringLiteral("Acme")),
                                 ProposalItem::addTag(QStringLiteral("climbing")),
                                 ProposalItem::removeTag(QStringLiteral("climbing")),
                                 ProposalItem::addLink(site), ProposalItem::addInteraction(met),
                                 ProposalItem::appendAbout(QStringLiteral("likes tea"))});
        // Ids come from the content of an item, not from its position. Adding and removing the
        // same circle differ by "+" and "-", a link is known by its URL, and an interaction by its
        // UUID in upper case without braces. The about item has a constant id.
        QCOMPARE(ids(proposal), (QStringList{QStringLiteral("field:company"), QStringLiteral("tag+climbing"),
                                             QStringLiteral("tag-climbing"), QStringLiteral("link:https://a.example"),
                                             QStringLiteral("interaction:") + met.id.toString(QUuid::WithoutBraces).toUpper(),
                                             QStringLiteral("about")}));
        QCOMPARE(proposal.items.at(1).title(), QStringLiteral("Add to circle “climbing”"));
        QCOMPARE(proposal.items.at(2).title(), QStringLiteral("Remove from circle “climbing”"));
        QCOMPARE(proposal.items.at(3).title(), QStringLiteral("Add link: t"));
        QCOMPARE(proposal.items.at(3).detail(), site.url);
        QCOMPARE(proposal.items.at(2).detail(), std::nullopt);
        // A new proposal starts with its items ticked: six items with six distinct ids give a set
        // of six.
        QCOMPARE(proposal.selected.size(), 6);

        // Equality takes the selection into account. The untouched copy must hash like the
        // original, and removing one id from the selection is enough to make the two unequal.
        Proposal trimmed = proposal;
        QCOMPARE(qHash(trimmed), qHash(proposal));
        trimmed.selected.remove(QStringLiteral("tag+climbing"));
        QVERIFY(trimmed != proposal);
        QCOMPARE(trimmed.selectedItems().size(), 5);
        // The selection is an unordered set, yet selectedItems() follows the order of items. With
        // index 1 unticked, the item from index 2 moves up to position 1.
        QCOMPARE(trimmed.selectedItems().at(1), proposal.items.at(2));
        QVERIFY(Proposal(std::nullopt, aiSource, false, QString(), {}).isEmpty());
    }

    // Runs one answer holding new, changed, equal, blank and duplicate values through
    // fromExtraction and expects five items to remain. The given name leads to no item.
    void extraction()
    {
        PalloRecord record;
        record.details.jobTitle = QStringLiteral(" Engineer ");
        record.details.company = QStringLiteral("Old Co");
        record.tags = {QStringLiteral("climbing")};
        record.links = {link(QuickLink::Kind::linkedin, QStringLiteral("https://linkedin.com/in/a")),
                        link(QuickLink::Kind::custom, QStringLiteral("blog.example"))};

        ExtractedProfile extracted;
        extracted.givenName = QStringLiteral("Ada");
        extracted.jobTitle = QStringLiteral("ENGINEER");         // same but for case and blanks
        extracted.company = QStringLiteral("  New Co ");         // changed
        extracted.team = QStringLiteral("   ");                  // blank
        extracted.email = QStringLiteral("ada@example.com");     // new
        // Circles are compared and stored trimmed, in lower case and with inner runs of blanks
        // reduced to one. " Climbing " is thus the circle already on the record, both spellings of
        // board games become the single item "board games", and the blank entry disappears.
        extracted.tags = {QStringLiteral(" Climbing "), QStringLiteral("Board  Games"), QStringLiteral("board games"),
                          QStringLiteral(" ")};
        // A named kind is proposed once per person: the record has a LinkedIn link, so a different
        // LinkedIn URL is skipped, and "twitter" counts as the same kind as "x", so the first of
        // the two wins. Custom links may be several, which is why the GitHub one is added beside
        // the blog.
        extracted.links = {
            {QStringLiteral("website"), QStringLiteral("https://blog.example")},         // known URL
            {QStringLiteral("linkedin"), QStringLiteral("https://linkedin.com/in/b")},   // known kind
            {QStringLiteral("github"), QStringLiteral("github.com/ada")},                // new custom
            {QStringLiteral("website"), QStringLiteral("javascript:alert(1)")},          // not a web link
            {QStringLiteral("website"), QStringLiteral("ftp://files.example/x")},        // not a web link
            {QStringLiteral("x"), QStringLiteral("https://x.com/ada")},                  // new named kind
            {QStringLiteral("twitter"), QStringLiteral("https://twitter.com/ada2")},     // same kind again
        };

        const Proposal proposal = ProposalBuilder::fromExtraction(extracted, person(record), aiSource, true);
        QCOMPARE(ids(proposal), (QStringList{QStringLiteral("field:company"), QStringLiteral("field:email"),
                                             QStringLiteral("tag+board games"), QStringLiteral("link:https://github.com/ada"),
                                             QStringLiteral("link:https://x.com/ada")}));
        // The old value is taken from the record and the new one is trimmed, so the row reads from
        // "Old Co" to "New Co".
        QCOMPARE(proposal.items.at(0),
                 ProposalItem::setField(WritableField::company, QStringLiteral("Old Co"), QStringLiteral("New Co")));
        const auto &github = std::get<ProposalItem::AddLink>(proposal.items.at(3).change).link;
        QCOMPARE(github.kind, QuickLink::Kind::custom);
        // The label "github" gives a custom link here, and its title is the host name with a
        // capital first letter.
        QCOMPARE(github.title, QStringLiteral("Github.com"));
        QCOMPARE(proposal.summary, QStringLiteral("Found 5 updates"));
        QCOMPARE(proposal.personID, QStringLiteral("p1"));
        QCOMPARE(proposal.source, aiSource);
        QVERIFY(proposal.leftDevice);
        QCOMPARE(proposal.selected.size(), 5);

        // A summary in the answer is trimmed and takes the place of the counted one. With none
        // given, the count is used, even when it is zero.
        extracted.summary = QStringLiteral("  A climber.  ");
        QCOMPARE(ProposalBuilder::fromExtraction(extracted, person(record), aiSource, true).summary,
                 QStringLiteral("A climber."));
        QCOMPARE(ProposalBuilder::fromExtraction({}, person(record), aiSource, false).summary,
                 QStringLiteral("Found 0 updates"));
    }

    // The summaries count in the language's plural forms.
    void summariesCountInPluralForms_data()
    {
        QTest::addColumn<QStringList>("circles");
        QTest::addColumn<QString>("captured");
        QTest::addColumn<QString>("found");
        QTest::newRow("none") << QStringList() << "Captured 0 updates"
                              << "Found 0 updates";
        QTest::newRow("one") << QStringList{QStringLiteral("chess")} << "Captured 1 update"
                             << "Found 1 update";
        QTest::newRow("two") << QStringList{QStringLiteral("chess"), QStringLiteral("rowing")}
                             << "Captured 2 updates"
                             << "Found 2 updates";
    }
    // Each distinct circle adds one item, so the length of the list sets the number in the
    // summary. Both builders are checked because they word it differently: "Captured" for a
    // capture and "Found" for an extraction.
    void summariesCountInPluralForms()
    {
        QFETCH(QStringList, circles);
        QFETCH(QString, captured);
        QFETCH(QString, found);
        CaptureResult capture;
        capture.tags = circles;
        QCOMPARE(ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, true).summary,
                 captured);
        ExtractedProfile extracted;
        extracted.tags = circles;
        QCOMPARE(ProposalBuilder::fromExtraction(extracted, person({}), aiSource, true).summary, found);
    }

    // Lists how the kind and date strings of an answer are read, including the fallbacks. An
    // unusable kind becomes met and an unusable date becomes now; neither causes the interaction
    // to be dropped.
    void captureInteraction_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<QDateTime>("expectedDate");
        // A date in an answer names a day without a time, and the interaction is placed at 12:00
        // of that day. "2026-05-28" therefore gives 28 May 2026, 12:00 UTC.
        const QDateTime noon(QDate(2026, 5, 28), QTime(12, 0), QTimeZone::utc());
        QTest::newRow("call on a day") << "call" << "2026-05-28" << int(Interaction::Kind::call) << noon;
        // Kind names are matched by exact case, so "Call" is treated like an unknown word and
        // falls back to met, while its valid date is still used.
        QTest::newRow("capitalised kind") << "Call" << "2026-05-28" << int(Interaction::Kind::met) << noon;
        QTest::newRow("unknown kind") << "coffee" << "" << int(Interaction::Kind::met) << now;
        QTest::newRow("malformed date") << "note" << "28/05/2026" << int(Interaction::Kind::note) << now;
        // Has the right shape but names a day that doesn't exist, so it takes the same fallback as
        // a malformed date.
        QTest::newRow("impossible date") << "note" << "2026-02-30" << int(Interaction::Kind::note) << now;
        // The date isn't trimmed before parsing, unlike the interaction text: one leading blank is
        // enough to make it unusable.
        QTest::newRow("padded date") << "email" << " 2026-05-28" << int(Interaction::Kind::email) << now;
    }
    // The text has blanks at both ends in every row, so trimming is checked along with kind and
    // date. Kinds travel through the table as int and are cast back for the comparison.
    void captureInteraction()
    {
        QFETCH(QString, kind);
        QFETCH(QString, date);
        QFETCH(int, expectedKind);
        QFETCH(QDateTime, expectedDate);
        CaptureResult capture;
        capture.interactionKind = kind;
        capture.interactionText = QStringLiteral("  had lunch ");
        capture.interactionDate = date;
        const Proposal proposal = ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, false);
        QCOMPARE(proposal.items.size(), 1);
        const Interaction &interaction = std::get<ProposalItem::AddInteraction>(proposal.items.at(0).change).interaction;
        QCOMPARE(int(interaction.kind), expectedKind);
        QCOMPARE(interaction.date, expectedDate);
        QCOMPARE(interaction.text, QStringLiteral("had lunch"));
        QCOMPARE(interaction.source, aiSource);
    }

    // Follows a capture with repeated, unknown, unchanged and blank entries down to three items:
    // one field, one circle and one text for the notes.
    void capture()
    {
        PalloRecord record;
        record.details.team = QStringLiteral("Infra");
        CaptureResult capture;
        // Updates are folded by field before they are compared with the record. Company is first
        // "A" and then "B", so it keeps its first position with the value "B". School is "MIT" and
        // then blank, which leaves no row for it. "infra " equals the stored "Infra" once case and
        // outer blanks are ignored.
        capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("A")},
                                {QStringLiteral("Team"), QStringLiteral("x")},      // not a field name
                                {QStringLiteral("team"), QStringLiteral("infra ")}, // unchanged
                                {QStringLiteral("school"), QStringLiteral("MIT")},
                                {QStringLiteral("company"), QStringLiteral("B")},   // last value wins, first place
                                {QStringLiteral("school"), QStringLiteral(" ")}};   // cancels the school
        // A blank text means no interaction at all, even though a valid kind is given on the next
        // line.
        capture.interactionText = QStringLiteral("   ");
        capture.interactionKind = QStringLiteral("call");
        capture.tags = {QStringLiteral("Work")};
        capture.aboutAppend = QStringLiteral(" Loves tea. ");
        capture.personName = QStringLiteral("Bob");

        const Proposal proposal = ProposalBuilder::fromCapture(capture, person(record), std::nullopt, now, aiSource, false);
        QCOMPARE(ids(proposal), (QStringList{QStringLiteral("field:company"), QStringLiteral("tag+work"), QStringLiteral("about")}));
        QCOMPARE(proposal.items.at(0), ProposalItem::setField(WritableField::company, std::nullopt, QStringLiteral("B")));
        QCOMPARE(proposal.items.at(2), ProposalItem::appendAbout(QStringLiteral("Loves tea.")));
        QCOMPARE(proposal.summary, QStringLiteral("Captured 3 updates"));
        // The profile is that of "p1" and the answer names Bob, yet the proposal belongs to
        // nobody, because nullopt was passed as the person. An extraction differs here: it takes
        // the id from the profile.
        QCOMPARE(proposal.personID, std::nullopt);
    }

    // A capture for nobody is built against the empty record; once the person is known its field
    // rows compare with that person's values: "— → Beta" becomes "Acme → Beta", a row that changes
    // nothing and a circle the person has go, the user's unticking survives.
    void rebuiltForThePickedPerson()
    {
        CaptureResult capture;
        capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Beta")},
                                {QStringLiteral("team"), QStringLiteral("Infra")},
                                {QStringLiteral("school"), QStringLiteral("MIT")}};
        capture.interactionText = QStringLiteral("coffee");
        capture.tags = {QStringLiteral("Work"), QStringLiteral("Climbing")};
        // Gives six items in this order: company, team, school, the interaction, then the circles
        // work and climbing. Index 3 used below is therefore the interaction, whose id can't be
        // written out because it contains a generated UUID.
        Proposal proposal = ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, true);
        proposal.selected.remove(QStringLiteral("field:school"));
        proposal.selected.remove(QStringLiteral("tag+work"));

        PalloRecord record;
        record.details.company = QStringLiteral("Acme");
        // Differs from the proposed "Infra" by case and a leading blank alone, so the team row
        // counts as no change and must vanish after the rebuild.
        record.details.team = QStringLiteral(" infra");
        record.tags = {QStringLiteral("climbing")};
        const Proposal rebuilt = ProposalBuilder::rebuiltFor(proposal, person(record));

        // Unticked rows stay in the list; they are missing from the selection, not from the items.
        // Team and climbing are gone because the person already has them.
        QCOMPARE(ids(rebuilt), (QStringList{QStringLiteral("field:company"), QStringLiteral("field:school"),
                                            proposal.items.at(3).id(), QStringLiteral("tag+work")}));
        QCOMPARE(rebuilt.items.at(0), ProposalItem::setField(WritableField::company, QStringLiteral("Acme"), QStringLiteral("Beta")));
        QCOMPARE(rebuilt.items.at(1), ProposalItem::setField(WritableField::school, std::nullopt, QStringLiteral("MIT")));
        // Of the four remaining rows, school and work had been unticked, so company and the
        // interaction are left. A rebuild that started with a full selection would tick the user's
        // rejected rows again.
        QCOMPARE(rebuilt.selected, (QSet<QString>{QStringLiteral("field:company"), proposal.items.at(3).id()}));
        // The rebuilt proposal is still the same proposal: id, summary and leftDevice are carried
        // over. The summary is not counted anew, so it keeps the number for six items although
        // four rows remain.
        QCOMPARE(rebuilt.id, proposal.id);
        QCOMPARE(rebuilt.summary, proposal.summary);
        QCOMPARE(rebuilt.leftDevice, true);
    }

    // Applies a mix of field, circle, interaction and about items to a record that already has
    // content and a full history, then checks order, counting and the history limit.
    void applyWritesSelectedItemsInOrder()
    {
        PalloRecord record;
        record.about = QStringLiteral("Old notes");
        // The circle "a" appears twice so that removing it has to take out both entries, not just
        // the first.
        record.tags = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")};
        record.details.school = QStringLiteral("Old school");
        for (int i = 0; i < 50; ++i)
            record.recordChange(QStringLiteral("team"), std::nullopt, QString::number(i), Interaction::Source::user(), now.addDays(-1));
        // Far older than the interaction already on the record, so inserting it must place it
        // last: interactions run from newest to oldest.
        const QDateTime early(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
        record.insertInteraction(Interaction(QUuid::createUuid(), now, Interaction::Kind::call, QStringLiteral("x"), aiSource));
        const Interaction oldest(QUuid::createUuid(), early, Interaction::Kind::met, QStringLiteral("first"), aiSource);

        Proposal proposal(QStringLiteral("p"), aiSource, false, QStringLiteral("s"),
                          {ProposalItem::setField(WritableField::company, std::nullopt, QStringLiteral("Acme")),
                           ProposalItem::setField(WritableField::school, QStringLiteral("Old school"), QString()),
                           ProposalItem::addTag(QStringLiteral("b")), ProposalItem::removeTag(QStringLiteral("a")),
                           ProposalItem::addTag(QStringLiteral("c")), ProposalItem::addInteraction(oldest),
                           ProposalItem::appendAbout(QStringLiteral("more")),
                           ProposalItem::setField(WritableField::major, std::nullopt, QStringLiteral("Maths"))});
        // One of the eight items is unticked, which leaves the seven counted below. Adding "b" is
        // among them although the record already has that circle and the list doesn't change.
        proposal.selected.remove(QStringLiteral("field:major"));

        ProposalApplier::Report report;
        const PalloRecord applied = ProposalApplier::apply(proposal, record, now, &report);
        QCOMPARE(report.applied, 7);
        QVERIFY(report.refused.isEmpty());
        QCOMPARE(applied.details.company, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(applied.details.school, std::nullopt);
        QCOMPARE(applied.details.major, std::nullopt);
        QCOMPARE(applied.tags, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(applied.interactions.last(), oldest);
        // The new text goes after the existing notes, with a blank line between them.
        QCOMPARE(applied.about, QStringLiteral("Old notes\n\nmore"));
        QCOMPARE(applied.updatedAt, now);
        // History holds at most 50 entries, newest first. The record starts with values "0" to
        // "49"; applying adds company and then school, so school is at index 0, company at 1 and
        // "49" at 2. The two oldest, "0" and "1", fall out and "2" is last.
        QCOMPARE(applied.changes.size(), 50);
        QCOMPARE(applied.changes.at(0).field, QStringLiteral("school"));
        QCOMPARE(applied.changes.at(0).old, QStringLiteral("Old school"));
        // Clearing a field is recorded with an empty new value, while the field itself becomes
        // nullopt.
        QCOMPARE(applied.changes.at(0).new_, QString());
        QCOMPARE(applied.changes.at(1).field, QStringLiteral("company"));
        QCOMPARE(applied.changes.at(1).source, aiSource);
        QCOMPARE(applied.changes.at(2).new_, QStringLiteral("49"));
        QCOMPARE(applied.changes.last().new_, QStringLiteral("2"));

        // Nothing selected: only the time moves.
        Proposal none = proposal;
        none.selected.clear();
        PalloRecord expected = record;
        expected.updatedAt = now;
        QCOMPARE(ProposalApplier::apply(none, record, now), expected);

        // An empty about takes the text without a blank line.
        PalloRecord blank;
        QCOMPARE(ProposalApplier::apply(proposal, blank, now).about, QStringLiteral("more"));
    }

    // A proposal built against an empty record (a capture whose person is chosen in review) and
    // applied to a record that holds a value: history keeps the overwritten value, so a revert
    // restores it instead of clearing the field.
    void applyRecordsTheValueItReplaces()
    {
        CaptureResult capture;
        capture.fieldUpdates = {{QStringLiteral("company"), QStringLiteral("Globex")}};
        const Proposal proposal = ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, false);

        PalloRecord chosen;
        chosen.details.company = QStringLiteral("Initech");
        const PalloRecord applied = ProposalApplier::apply(proposal, chosen, now);
        QCOMPARE(applied.details.company, std::optional<QString>(QStringLiteral("Globex")));
        // The item was built with no old value, but the history entry holds "Initech", read from
        // the record at the moment of applying.
        QCOMPARE(applied.changes.at(0).old, QStringLiteral("Initech"));

        // A revert writes the entry's old value back and records that as a change of its own, with
        // the values swapped and the user as source. This is why the undo can itself be undone by
        // reverting the newest entry.
        const PalloRecord reverted = ProposalApplier::revert(applied.changes.at(0), applied, now.addSecs(60));
        QCOMPARE(reverted.details.company, std::optional<QString>(QStringLiteral("Initech")));
        QCOMPARE(reverted.changes.at(0).old, QStringLiteral("Globex"));
        QCOMPARE(reverted.changes.at(0).new_, QStringLiteral("Initech"));
        QCOMPARE(reverted.changes.at(0).source, Interaction::Source::user());
        QCOMPARE(reverted.updatedAt, now.addSecs(60));
        // Undoing the undo gives the proposal's value again.
        QCOMPARE(ProposalApplier::revert(reverted.changes.at(0), reverted, now).details.company, std::optional<QString>(QStringLiteral("Globex")));
    }

    // The record holds five custom links and an Instagram link. A sixth custom link is refused,
    // whereas the new Instagram link replaces the held one in place, so the total stays at six.
    void linksBeyondTheLimitAreRefusedAndReported()
    {
        PalloRecord record;
        for (int i = 0; i < 5; ++i)
            record.links.append(link(QuickLink::Kind::custom, QStringLiteral("https://%1.example").arg(i)));
        record.links.append(link(QuickLink::Kind::instagram, QStringLiteral("https://instagram.com/old")));
        const QuickLink extra = link(QuickLink::Kind::custom, QStringLiteral("https://six.example"));
        const QuickLink insta = link(QuickLink::Kind::instagram, QStringLiteral("https://instagram.com/new"));
        const Proposal proposal(QStringLiteral("p"), aiSource, false, QStringLiteral("s"),
                                {ProposalItem::addLink(extra), ProposalItem::addLink(insta),
                                 ProposalItem::addTag(QStringLiteral("t"))});
        ProposalApplier::Report report;
        const PalloRecord applied = ProposalApplier::apply(proposal, record, now, &report);
        // A refused item doesn't stop the ones after it: the Instagram link and the circle are
        // applied and counted, and the refused link is handed back in the report.
        QCOMPARE(report.applied, 2);
        QCOMPARE(report.refused, QList<ProposalItem>{ProposalItem::addLink(extra)});
        QCOMPARE(applied.links.size(), 6);
        QCOMPARE(applied.links.at(5), insta);
        QCOMPARE(applied.tags, QStringList{QStringLiteral("t")});
    }

    // A history entry naming a field that isn't writable returns the record as it was, including
    // its updated time.
    void revertOfAnUnknownFieldChangesNothing()
    {
        PalloRecord record;
        const FieldChange change(QUuid::createUuid(), now, QStringLiteral("nickname"), QStringLiteral("a"),
                                 QStringLiteral("b"), aiSource);
        QCOMPARE(ProposalApplier::revert(change, record, now), record);
        // An entry without an old value means the field was empty before, so reverting it clears
        // the field.
        const FieldChange fromNothing(QUuid::createUuid(), now, QStringLiteral("team"), std::nullopt,
                                      QStringLiteral("b"), aiSource);
        record.details.team = QStringLiteral("b");
        QCOMPARE(ProposalApplier::revert(fromNothing, record, now).details.team, std::nullopt);
    }

    // Old values are what the person page shows: the card's company and address when the record
    // holds none. A value equal to the shown one is no change, also after the person is picked.
    void buildsAgainstTheShownValues()
    {
        Person card;
        card.id = QStringLiteral("ada");
        card.organization = QStringLiteral("NASA Langley");
        card.emails = {LabeledValue{QStringLiteral("work"), QStringLiteral("ada@example.org")}};
        const Profile ada(card, PalloRecord());

        ExtractedProfile extracted;
        extracted.company = QStringLiteral("NASA Ames");
        // Matches the card's address apart from case and a leading blank, so it yields no row; the
        // company is the one item expected.
        extracted.email = QStringLiteral(" ADA@example.org");
        const Proposal enriched = ProposalBuilder::fromExtraction(extracted, ada, aiSource, true);
        QCOMPARE(enriched.items, QList<ProposalItem>{ProposalItem::setField(
                                     WritableField::company, QStringLiteral("NASA Langley"), QStringLiteral("NASA Ames"))});

        CaptureResult capture;
        capture.fieldUpdates = {{QStringLiteral("email"), QStringLiteral("ada@example.org")},
                                {QStringLiteral("company"), QStringLiteral("NASA Ames")}};
        // Without a person there is nothing to compare with, so both updates become rows. After
        // the rebuild for Ada the email row is gone and the company row has gained the card's
        // value as its old one, exactly as if built for her from the start.
        const Proposal forNobody = ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, true);
        QCOMPARE(forNobody.items.size(), 2);
        const Proposal picked = ProposalBuilder::rebuiltFor(forNobody, ada);
        QCOMPARE(picked.items, enriched.items);

        // The record's own value wins over the card's, as on the page.
        PalloRecord record;
        // The record now holds the proposed company and the card the proposed address. With
        // neither value changing, the proposal is empty.
        record.details.company = QStringLiteral("NASA Ames");
        QVERIFY(ProposalBuilder::fromExtraction(extracted, Profile(card, record), aiSource, true).isEmpty());
    }

    // Lists values per field and whether they may become an item. Addresses, handles, location
    // links and templates have format rules of their own, while the length limits differ from
    // field to field.
    void unusableValuesAreDropped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("proposed");
        QTest::newRow("an address") << "email" << "ada@example.org" << true;
        QTest::newRow("not an address") << "email" << "not an email at all" << false;
        QTest::newRow("two at signs") << "email" << "ada@@example.org" << false;
        QTest::newRow("handle, a number") << "messageHandle" << "+1 (555) 123-4567" << true;
        QTest::newRow("handle, an address") << "messageHandle" << "ada@example.org" << true;
        QTest::newRow("handle, words") << "messageHandle" << "text her anytime" << false;
        QTest::newRow("location, https") << "findMyURL" << "https://maps.example/ada" << true;
        QTest::newRow("location, a file") << "findMyURL" << "file:///etc/passwd" << false;
        QTest::newRow("location, script") << "findMyURL" << "javascript:alert(1)" << false;
        // A template has to be a web address and contain the slot "{email}"; the two rows after
        // this one each break one of these conditions.
        QTest::newRow("template") << "gmailTemplate" << "https://mail.example.com/?to={email}" << true;
        QTest::newRow("template, no address slot") << "gmailTemplate" << "https://mail.example.com/" << false;
        QTest::newRow("template, other scheme") << "gmailTemplate" << "data:text/html,{email}" << false;
        // The limits are inclusive: 100 characters pass for a company and 101 don't. Values that
        // are too long are dropped whole rather than cut.
        QTest::newRow("company at its cap") << "company" << QString(100, QLatin1Char('c')) << true;
        QTest::newRow("company past its cap") << "company" << QString(101, QLatin1Char('c')) << false;
        QTest::newRow("year past its cap") << "graduationYear" << QString(17, QLatin1Char('1')) << false;
        QTest::newRow("how we met, a paragraph") << "howWeMet" << QString(300, QLatin1Char('m')) << true;
        QTest::newRow("how we met, a page") << "howWeMet" << QString(301, QLatin1Char('m')) << false;
        // One character on screen, 60,001 UTF-16 units in the file.
        QTest::newRow("one character, stored huge") << "jobTitle" << QStringLiteral("Z") + QString(60000, QChar(0x0301))
                                                    << false;
        // 100 flags of 14 units each make 1,400 UTF-16 units and still pass, so the length limit
        // counts characters as shown, not units. Size in units has to be bounded separately, or
        // the row above with its 60,001 units would pass as one character.
        QTest::newRow("real characters of many units, at the cap") << "jobTitle" << scotland.repeated(100) << true;
        // Right-to-left letters are ordinary text and must be accepted. The rows that follow are
        // refused for invisible controls and line breaks, not for their script.
        QTest::newRow("right-to-left letters") << "company" << QStringLiteral("מעבדות אלף") << true;
        QTest::newRow("address with NUL") << "email" << QStringLiteral("ada") + QChar(0) + QStringLiteral("@example.org") << false;
        QTest::newRow("address with an override") << "email" << QStringLiteral("ada\u202E@example.org") << false;
        QTest::newRow("handle with an isolate") << "messageHandle" << QStringLiteral("+1 555\u2066 0100") << false;
        QTest::newRow("a line break inside") << "company" << QStringLiteral("Acme\nEvil Corp") << false;
        QTest::newRow("a line separator inside") << "hometown" << QStringLiteral("Oslo\u2028Bergen") << false;
        QTest::newRow("DEL inside") << "team" << QStringLiteral("Infra\u007F") << false;
    }

    // What a field cannot hold never reaches the review.
    void unusableValuesAreDropped()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, proposed);
        CaptureResult capture;
        capture.fieldUpdates = {{field, value}};
        // With a single update the item count alone tells whether the value was accepted. An
        // unknown field name would also give zero, so a row that expects a refusal needs the exact
        // name of a writable field.
        QCOMPARE(ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, true).items.size(),
                 proposed ? 1 : 0);
    }

    // Over-long free texts are dropped too; an over-long summary gives way to the count; a briefing
    // too long for its card is refused.
    void overLongTextsAreDropped()
    {
        CaptureResult capture;
        capture.interactionText = QString(1001, QLatin1Char('t'));
        capture.aboutAppend = QString(2001, QLatin1Char('a'));
        // The circle with 41 characters is dropped without taking its valid neighbour along. It
        // stays in the capture for the second build, where the three items are the interaction,
        // the about text and climbing.
        capture.tags = {QString(41, QLatin1Char('n')), QStringLiteral("climbing")};
        QCOMPARE(ids(ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, true)),
                 QStringList{QStringLiteral("tag+climbing")});
        capture.interactionText = QString(1000, QLatin1Char('t'));
        capture.aboutAppend = QString(2000, QLatin1Char('a'));
        QCOMPARE(ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, true).items.size(), 3);

        ExtractedProfile extracted;
        extracted.school = QStringLiteral("MIT");
        extracted.summary = QString(300 * 1024, QLatin1Char('s'));
        QCOMPARE(ProposalBuilder::fromExtraction(extracted, person({}), aiSource, true).summary,
                 QStringLiteral("Found 1 update"));

        // One text that is too long makes the call throw, even though the other is short. A
        // briefing is refused as a whole, unlike a proposal, which just loses the unusable part.
        QVERIFY_THROWS_EXCEPTION(
            PalloError, AnswerChecks::requireShowable({QString(300 * 1024, QLatin1Char('s')), QStringLiteral("Hi")}));
        // There is no value to compare: returning normally is the check, since an exception here
        // would fail the test.
        AnswerChecks::requireShowable({QString(1200, QLatin1Char('s')), QString(500, QLatin1Char('o'))});
    }

    // The texts of several lines an answer stores or shows (the timeline entry, the text for the
    // notes, the summary) keep their line breaks and tabs and lose every other control: a NUL,
    // a direction override that shows "Ada" reversed, C1 controls, isolates and embeddings. Line
    // and paragraph separators and carriage returns become line feeds.
    void severalLinesLoseHiddenControls_data()
    {
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("stored");
        // Put together from pieces because a NUL inside a plain literal would end the string when
        // it is converted from const char*.
        QTest::newRow("NUL and an override")
            << QStringLiteral("Lunch") + QChar(0) + QStringLiteral(" with \u202EAda") << "Lunch with Ada";
        QTest::newRow("line breaks and tabs") << "Lunch\n\twith Ada"
                                              << "Lunch\n\twith Ada";
        // The pair of carriage return and line feed counts as one break and yields one line feed,
        // not two.
        QTest::newRow("other line breaks") << "Lunch\r\nwith\u2028Ada\u2029then\rtea"
                                           << "Lunch\nwith\nAda\nthen\ntea";
        QTest::newRow("isolates and embeddings") << "\u2066Lunch\u2069 \u202Awith\u202C Ada"
                                                 << "Lunch with Ada";
        // Just the control characters go. "[31m" after the escape is made of printable characters
        // and stays as text.
        QTest::newRow("C1, DEL and escape")
            << QStringLiteral("Lunch") + QChar(0x9B) + QStringLiteral(" with") + QChar(0x7F) +
                   QStringLiteral(" ") + QChar(0x1B) + QStringLiteral("[31mAda")
            << "Lunch with [31mAda";
        // The right-to-left mark U+200F is kept, in contrast to the overrides, embeddings and
        // isolates in the rows above.
        QTest::newRow("right-to-left letters and marks") << "ארוחה עם\u200F Ada"
                                                         << "ארוחה עם\u200F Ada";
        // Taking out the controls leaves a single blank, which is trimmed away. Cleaning therefore
        // has to come before the test for emptiness, or this text would be kept as an item.
        QTest::newRow("nothing but controls")
            << QStringLiteral("\u202E") + QChar(7) + QStringLiteral(" \u2066") << "";
    }
    // Sends the same answer through the three places that take several lines: the interaction
    // text, the about text and the summary of an extraction.
    void severalLinesLoseHiddenControls()
    {
        QFETCH(QString, answered);
        QFETCH(QString, stored);
        CaptureResult capture;
        capture.interactionText = answered;
        capture.aboutAppend = answered;
        const Proposal captured =
            ProposalBuilder::fromCapture(capture, Profile(), std::nullopt, now, aiSource, true);
        QStringList texts;
        for (const ProposalItem &item : captured.items) {
            if (const auto *added = std::get_if<ProposalItem::AddInteraction>(&item.change))
                texts.append(added->interaction.text);
            else if (const auto *about = std::get_if<ProposalItem::AppendAbout>(&item.change))
                texts.append(about->text);
        }
        // A text with nothing left gives no item, so the list is empty; otherwise the interaction
        // and the about item must hold the same cleaned text.
        QCOMPARE(texts, stored.isEmpty() ? QStringList() : (QStringList{stored, stored}));

        ExtractedProfile extracted;
        extracted.summary = answered;
        // The extraction has no content besides its summary, so a summary cleaned down to nothing
        // falls back to a count of zero.
        QCOMPARE(ProposalBuilder::fromExtraction(extracted, person({}), aiSource, true).summary,
                 stored.isEmpty() ? QStringLiteral("Found 0 updates") : stored);
    }

    // Circles and links are one line too: a control character or a direction override drops them.
    void circlesAndLinksAreOneLine()
    {
        ExtractedProfile extracted;
        // Unlike texts of several lines, these values are not cleaned: "rowing" followed by an
        // override is dropped, not shortened to "rowing". The clean circle and link beside them
        // still get through.
        extracted.tags = {QStringLiteral("chess") + QChar(0) + QStringLiteral("club"), QStringLiteral("rowing\u202E"),
                          QStringLiteral("climbing")};
        extracted.links = {{QStringLiteral("website"), QStringLiteral("https://ada.example/\u202Efdp.exe")},
                           {QStringLiteral("website"), QStringLiteral("https://ada.example/")}};
        QCOMPARE(ids(ProposalBuilder::fromExtraction(extracted, person({}), aiSource, true)),
                 (QStringList{QStringLiteral("tag+climbing"), QStringLiteral("link:https://ada.example/")}));
    }

    // One answer proposes at most ten circles, and applying many is linear (see bench_Proposals).
    void circlesPerAnswerAreCapped()
    {
        CaptureResult capture;
        // The record already has "circle 0", so the ten places go to circles 1 to 10. Known
        // circles have to be filtered out before the cap is applied, or one place would be lost.
        // After applying, the record has 1 + 10 = 11 circles.
        for (int i = 0; i < 100000; ++i)
            capture.tags.append(QStringLiteral("circle %1").arg(i));
        PalloRecord record;
        record.tags = {QStringLiteral("circle 0")};
        const Proposal proposal = ProposalBuilder::fromCapture(capture, person(record), std::nullopt, now, aiSource, true);
        QCOMPARE(proposal.items.size(), AnswerChecks::maximumCircles);
        QCOMPARE(proposal.items.constFirst().id(), QStringLiteral("tag+circle 1"));
        QCOMPARE(ProposalApplier::apply(proposal, record, now).tags.size(), 1 + AnswerChecks::maximumCircles);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file requires and which has to follow
// the class definition.
QTEST_GUILESS_MAIN(TestProposals)
#include "tst_Proposals.moc"
