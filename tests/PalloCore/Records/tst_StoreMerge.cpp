/*
 * Checks StoreMerge::merge(), which joins two copies of a record store, ours and theirs, by
 * comparing each with the base both started from. The helpers build one sample record, ada(), and
 * edited() applies a change to a copy of it, so a case is a set of differences from a known start.
 * The outcome has three parts: records is the merged store, taken lists the keys where theirs
 * brought something in without a conflict, and conflicts holds their version of a record where
 * both sides changed one value differently.
 */
#include "PalloCore/Records/StoreMerge.h"

#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

using Records = RecordCodec::RecordMap;
using Edit = std::function<void(PalloRecord &)>;

// The number is padded with zeros to twelve decimal digits, so uuid(3) ends in 000000000003. Equal
// numbers give equal ids, which is how an entry is recognised as the same one on both sides.
QUuid uuid(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// n is a day of March 2026, so it has to stay within 1 to 31. A higher n is later, and the
// expected order of notes and changes rests on that.
QDateTime day(int n) { return QDateTime(QDate(2026, 3, n), QTime(9, 0), Qt::UTC); }

Interaction note(int id, int onDay, const QString &text)
{
    return Interaction(uuid(id), day(onDay), Interaction::Kind::note, text, Interaction::Source::user());
}

QuickLink link(int id, const QString &url) { return QuickLink{uuid(id), QuickLink::Kind::custom, url, url}; }

FieldChange change(int id, int onDay, const QString &value)
{
    return FieldChange(uuid(id), day(onDay), QStringLiteral("company"), std::nullopt, value, Interaction::Source::user());
}

BriefingCache briefing(int onDay, const QString &summary)
{
    return BriefingCache(QStringLiteral("hash"), summary, QStringLiteral("Say hi"), day(onDay), QStringLiteral("model"));
}

// Ada as both computers last saw her: two circles, two notes, a link and one change.
PalloRecord ada()
{
    PalloRecord record(day(2));
    record.tags = {QStringLiteral("work"), QStringLiteral("family")};
    record.about = QStringLiteral("Met at the conference");
    record.details.company = QStringLiteral("Acme");
    // Notes stand newest first, the order the merged lists are expected in. Ids 1 and 2 are notes,
    // 10 is the link and 20 the change; the cases add new entries under numbers not used here.
    record.interactions = {note(2, 2, QStringLiteral("Second")), note(1, 1, QStringLiteral("First"))};
    record.links = {link(10, QStringLiteral("https://ada.example"))};
    record.changes = {change(20, 2, QStringLiteral("Acme"))};
    return record;
}

// The record comes in by value, so the caller's base stays as it was. updatedAt is set after the
// edit, so the stamp is onDay whatever the edit did to it.
PalloRecord edited(PalloRecord record, const Edit &edit, int onDay)
{
    edit(record);
    record.updatedAt = day(onDay);
    return record;
}

void removeNote(PalloRecord &record, int id)
{
    record.interactions.removeIf([&](const Interaction &entry) { return entry.id == uuid(id); });
}

// Changes the text in place, so the note keeps its id, date and position, and the merge sees an
// edit and not a removal with an addition.
void editNote(PalloRecord &record, int id, const QString &text)
{
    for (Interaction &entry : record.interactions) {
        if (entry.id == uuid(id)) {
            entry.text = text;
        }
    }
}

// The same entries whatever their order among equals: links and circles sorted, for comparing a
// merge with the one made from the other side.
PalloRecord content(PalloRecord record)
{
    // New links of ours come before those of theirs, so swapping the sides changes their order.
    // Notes and changes are left unsorted here: they must come out in the same order from either
    // side.
    std::sort(record.links.begin(), record.links.end(),
              [](const QuickLink &a, const QuickLink &b) { return a.id < b.id; });
    std::sort(record.tags.begin(), record.tags.end());
    return record;
}

Records adaOnly(const PalloRecord &record) { return {{QStringLiteral("ada"), record}}; }

} // namespace

class tst_StoreMerge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two computers each log a note on Ada from the same file: both notes stay, whichever side
    // merges, and it is told as a merge, not as a conflict.
    void twoComputersEachLogANoteOnAda()
    {
        const PalloRecord base = ada();
        const PalloRecord a = edited(base, [](PalloRecord &r) { r.insertInteraction(note(3, 3, QStringLiteral("From A"))); }, 3);
        const PalloRecord b = edited(base, [](PalloRecord &r) { r.insertInteraction(note(4, 4, QStringLiteral("From B"))); }, 4);
        // Both directions are tried. With the new notes on day 3 and day 4 the result is 4, 3, 2,
        // 1 either way, under the later stamp, day 4.
        for (const auto &[ours, theirs] : {std::pair(a, b), std::pair(b, a)}) {
            const StoreMerge::Outcome outcome = StoreMerge::merge(adaOnly(base), adaOnly(ours), adaOnly(theirs));
            QVERIFY(outcome.conflicts.isEmpty());
            QCOMPARE(outcome.taken, QStringList{QStringLiteral("ada")});
            const PalloRecord &merged = *outcome.records.value(QStringLiteral("ada"));
            QCOMPARE(merged.interactions, (QList<Interaction>{note(4, 4, QStringLiteral("From B")),
                                                              note(3, 3, QStringLiteral("From A")),
                                                              note(2, 2, QStringLiteral("Second")),
                                                              note(1, 1, QStringLiteral("First"))}));
            QCOMPARE(merged.updatedAt, day(4));
        }
    }

    // Notes logged within one second on two computers stand in the order each inserted them. A
    // merge that brings the other writer's file nothing (ours' note is in it already) is that
    // file's record as it stands, order included, whichever order ours holds them in: a save that
    // brings nothing new then leaves the file alone instead of writing it again reordered.
    void aMergeThatBringsTheirsNothingKeepsTheirOrder()
    {
        const PalloRecord base = ada();
        const PalloRecord ours = edited(base, [](PalloRecord &r) { r.insertInteraction(note(3, 3, QStringLiteral("Here"))); }, 3);
        // Their file: ours' note, and theirs of the same second inserted before it.
        const PalloRecord theirs = edited(ours, [](PalloRecord &r) { r.interactions.prepend(note(4, 3, QStringLiteral("There"))); }, 3);
        // Ours holds notes 3, 2, 1 and theirs 4, 3, 2, 1, where 3 and 4 share one time, so the
        // date can't order them. The stamps are equal too, so the outcome has to match theirs
        // entirely.
        const StoreMerge::Outcome outcome = StoreMerge::merge(adaOnly(base), adaOnly(ours), adaOnly(theirs));
        QCOMPARE(outcome.records, adaOnly(theirs));
        QVERIFY(outcome.conflicts.isEmpty());
    }

    // A record both sides changed, merged field by field and entry by entry. `merged` is what
    // the merge holds with the first side as ours; merged the other way round it holds the same,
    // but for the value ours keeps in a conflict.
    void aRecordChangedOnBothSidesMergesByEntry_data()
    {
        // The columns hold edits and not records, so the test can apply them to the same ada() and
        // give each side its own day.
        QTest::addColumn<Edit>("ours");
        QTest::addColumn<Edit>("theirs");
        QTest::addColumn<Edit>("merged");
        QTest::addColumn<bool>("conflict");

        // The returned lambda keeps the pointer and not the text, so pass string literals, which
        // outlive the rows.
        const auto about = [](const char *text) { return [text](PalloRecord &r) { r.about = QString::fromLatin1(text); }; };
        const auto both = [](Edit first, Edit second) {
            return Edit([first, second](PalloRecord &r) {
                first(r);
                second(r);
            });
        };
        // These two notes give each side a change of its own in rows that are about something
        // else. Theirs is dated a day earlier, so Here stands before There in the merge.
        const Edit noteFromHere = [](PalloRecord &r) { r.insertInteraction(note(3, 5, QStringLiteral("Here"))); };
        const Edit noteFromThere = [](PalloRecord &r) { r.insertInteraction(note(4, 4, QStringLiteral("There"))); };
        QTest::newRow("entries added on both sides")
            << both(noteFromHere, [](PalloRecord &r) {
                   r.links.append(link(11, QStringLiteral("https://here.example")));
                   r.changes.prepend(change(21, 5, QStringLiteral("Here")));
               })
            << both(noteFromThere, [](PalloRecord &r) {
                   r.links.append(link(12, QStringLiteral("https://there.example")));
                   r.changes.prepend(change(22, 4, QStringLiteral("There")));
               })
            << Edit([](PalloRecord &r) {
                   // The expected order is written out with prepend() instead of
                   // insertInteraction(): day 5, day 4, then the two old notes.
                   r.interactions.prepend(note(4, 4, QStringLiteral("There")));
                   r.interactions.prepend(note(3, 5, QStringLiteral("Here")));
                   r.links.append(link(11, QStringLiteral("https://here.example")));
                   r.links.append(link(12, QStringLiteral("https://there.example")));
                   r.changes = {change(21, 5, QStringLiteral("Here")), change(22, 4, QStringLiteral("There")),
                                change(20, 2, QStringLiteral("Acme"))};
               })
            << false;
        // Dropped here (a note, the link, the change history's entry), untouched there: gone.
        QTest::newRow("entries removed on one side, unchanged on the other")
            << Edit([](PalloRecord &r) {
                   removeNote(r, 1);
                   r.links.clear();
                   r.changes.clear();
               })
            << Edit(about("Theirs"))
            << Edit([](PalloRecord &r) {
                   // An entry that is in the base and unchanged in theirs, but missing in ours,
                   // was removed by ours. Without the base it would look like one that theirs
                   // added.
                   removeNote(r, 1);
                   r.links.clear();
                   r.changes.clear();
                   r.about = QStringLiteral("Theirs");
               })
            << false;
        // A correction outweighs a removal: note 1 comes back with their text, although ours had
        // dropped it, and this is not a conflict.
        QTest::newRow("entry removed on one side, changed on the other")
            << both([](PalloRecord &r) { removeNote(r, 1); }, noteFromHere)
            << Edit([](PalloRecord &r) { editNote(r, 1, QStringLiteral("First, corrected")); })
            << both([](PalloRecord &r) { editNote(r, 1, QStringLiteral("First, corrected")); }, noteFromHere)
            << false;
        QTest::newRow("same entry changed alike on both sides")
            << both([](PalloRecord &r) { editNote(r, 1, QStringLiteral("Same")); }, noteFromHere)
            << both([](PalloRecord &r) { editNote(r, 1, QStringLiteral("Same")); }, noteFromThere)
            << both(both([](PalloRecord &r) { editNote(r, 1, QStringLiteral("Same")); }, noteFromHere), noteFromThere)
            << false;
        // Note 1 keeps the text of ours and the record is reported as a conflict, while the two
        // added notes are still merged in.
        QTest::newRow("same entry changed differently on both sides")
            << both([](PalloRecord &r) { editNote(r, 1, QStringLiteral("Ours")); }, noteFromHere)
            << both([](PalloRecord &r) { editNote(r, 1, QStringLiteral("Theirs")); }, noteFromThere)
            << both(both([](PalloRecord &r) { editNote(r, 1, QStringLiteral("Ours")); }, noteFromHere), noteFromThere)
            << true;
        // Details are merged per field and not as one block: jobTitle from ours and company from
        // theirs end up together.
        QTest::newRow("scalars changed on one side each")
            << both(about("Ours"), [](PalloRecord &r) { r.details.jobTitle = QStringLiteral("Engineer"); })
            << Edit([](PalloRecord &r) {
                   r.details.company = QStringLiteral("Initech");
                   r.messageHandle = QStringLiteral("ada@example.com");
               })
            << Edit([](PalloRecord &r) {
                   r.about = QStringLiteral("Ours");
                   r.details.jobTitle = QStringLiteral("Engineer");
                   r.details.company = QStringLiteral("Initech");
                   r.messageHandle = QStringLiteral("ada@example.com");
               })
            << false;
        QTest::newRow("scalar changed on both sides")
            << both(about("Ours"), noteFromHere) << both(about("Theirs"), noteFromThere)
            << both(both(about("Ours"), noteFromHere), noteFromThere) << true;
        QTest::newRow("detail changed on both sides")
            << Edit([](PalloRecord &r) { r.details.company = QStringLiteral("Initech"); })
            << Edit([](PalloRecord &r) { r.details.company = QStringLiteral("Globex"); })
            << Edit([](PalloRecord &r) { r.details.company = QStringLiteral("Initech"); }) << true;
        // The base has work and family. Ours has work, family and friends, theirs just work.
        // family is in the base and gone from theirs, so it goes; friends isn't in the base, so it
        // is an addition and stays.
        QTest::newRow("circle added on one side, another removed on the other")
            << Edit([](PalloRecord &r) { r.tags.append(QStringLiteral("friends")); })
            << Edit([](PalloRecord &r) { r.tags.removeAll(QStringLiteral("family")); })
            << Edit([](PalloRecord &r) { r.tags = {QStringLiteral("work"), QStringLiteral("friends")}; }) << false;
        QTest::newRow("same circle added on both sides")
            << both([](PalloRecord &r) { r.tags.append(QStringLiteral("friends")); }, noteFromHere)
            << both([](PalloRecord &r) { r.tags.append(QStringLiteral("friends")); }, noteFromThere)
            << both(both([](PalloRecord &r) { r.tags.append(QStringLiteral("friends")); }, noteFromHere), noteFromThere)
            << false;
        // A cache: the newer briefing, never a conflict.
        QTest::newRow("briefing made on both sides")
            << Edit([](PalloRecord &r) { r.briefingCache = briefing(4, QStringLiteral("Older")); })
            << Edit([](PalloRecord &r) { r.briefingCache = briefing(5, QStringLiteral("Newer")); })
            << Edit([](PalloRecord &r) { r.briefingCache = briefing(5, QStringLiteral("Newer")); }) << false;
    }

    void aRecordChangedOnBothSidesMergesByEntry()
    {
        QFETCH(Edit, ours);
        QFETCH(Edit, theirs);
        QFETCH(Edit, merged);
        QFETCH(bool, conflict);
        const PalloRecord base = ada();
        const PalloRecord here = edited(base, ours, 6);
        const PalloRecord there = edited(base, theirs, 7);
        const PalloRecord expected = edited(base, merged, 7);

        const StoreMerge::Outcome outcome = StoreMerge::merge(adaOnly(base), adaOnly(here), adaOnly(there));
        QCOMPARE(*outcome.records.value(QStringLiteral("ada")), expected);
        // The merged record has the value of ours, so conflicts keeps the whole record of theirs,
        // from which the other value can still be read.
        QCOMPARE(outcome.conflicts, conflict ? adaOnly(there) : Records{});
        // A record in conflict isn't listed as taken, even where other entries of theirs went into
        // it.
        QCOMPARE(outcome.taken, conflict ? QStringList{} : QStringList{QStringLiteral("ada")});

        const StoreMerge::Outcome reverse = StoreMerge::merge(adaOnly(base), adaOnly(there), adaOnly(here));
        QCOMPARE(reverse.conflicts, conflict ? adaOnly(here) : Records{});
        // In a conflict the swapped merge keeps the other side's value, so expected fits just the
        // rows without one.
        if (!conflict) {
            QCOMPARE(content(*reverse.records.value(QStringLiteral("ada"))), content(expected));
        }
    }

    // Whole records: one side's change or removal is taken as it is, a removal against a change
    // keeps the change, and a record both sides added is merged as one.
    void recordsAreTakenOrKeptWhole_data()
    {
        QTest::addColumn<Records>("base");
        QTest::addColumn<Records>("ours");
        QTest::addColumn<Records>("theirs");
        QTest::addColumn<Records>("merged");
        QTest::addColumn<QStringList>("taken");

        const PalloRecord base = ada();
        const PalloRecord changed = edited(base, [](PalloRecord &r) { r.about = QStringLiteral("Changed"); }, 5);
        const QStringList taken{QStringLiteral("ada")};
        // taken names ada because theirs was changed while ours still equals the base, so the
        // result differs from ours.
        QTest::newRow("changed there only") << adaOnly(base) << adaOnly(base) << adaOnly(changed) << adaOnly(changed) << taken;
        QTest::newRow("removed there, unchanged here") << adaOnly(base) << adaOnly(base) << Records{} << Records{} << taken;
        QTest::newRow("removed here, unchanged there") << adaOnly(base) << Records{} << adaOnly(base) << Records{}
                                                       << QStringList{};
        // A removal gives way to a change whichever side made it. Here the record comes back from
        // theirs and is taken; in the next row it was in ours all along, so taken stays empty.
        QTest::newRow("removed here, changed there") << adaOnly(base) << Records{} << adaOnly(changed) << adaOnly(changed)
                                                     << taken;
        QTest::newRow("removed there, changed here") << adaOnly(base) << adaOnly(changed) << Records{} << adaOnly(changed)
                                                     << QStringList{};
        // Ada had no record until each computer logged a first note on her.
        PalloRecord fromHere(day(3));
        fromHere.insertInteraction(note(3, 3, QStringLiteral("Here")));
        // Just this side has the circle. With no base for ada its absence from theirs can't count
        // as a removal, so it stays in joined.
        fromHere.tags = {QStringLiteral("work")};
        PalloRecord fromThere(day(4));
        fromThere.insertInteraction(note(4, 4, QStringLiteral("There")));
        PalloRecord joined = fromHere;
        joined.insertInteraction(note(4, 4, QStringLiteral("There")));
        joined.updatedAt = day(4);
        QTest::newRow("added on both sides") << Records{} << adaOnly(fromHere) << adaOnly(fromThere) << adaOnly(joined)
                                             << taken;
    }

    void recordsAreTakenOrKeptWhole()
    {
        QFETCH(Records, base);
        QFETCH(Records, ours);
        QFETCH(Records, theirs);
        QFETCH(Records, merged);
        QFETCH(QStringList, taken);
        const StoreMerge::Outcome outcome = StoreMerge::merge(base, ours, theirs);
        // Comparing whole maps also catches a key that should be gone, as in the rows that expect
        // an empty store.
        QCOMPARE(outcome.records, merged);
        QCOMPARE(outcome.taken, taken);
        QVERIFY(outcome.conflicts.isEmpty());
    }
};

// The test class is declared in a .cpp, so the moc include below has to stay: it holds the
// meta-object code through which Qt Test finds the slots.
QTEST_GUILESS_MAIN(tst_StoreMerge)
#include "tst_StoreMerge.moc"
