#include "PalloCore/Records/PalloRecord.h"

#include <QtTest>

namespace {

QUuid uuid(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

Interaction entry(int id, qint64 seconds, Interaction::Kind kind = Interaction::Kind::met)
{
    return Interaction(uuid(id), at(seconds), kind, QStringLiteral("entry %1").arg(id),
                       Interaction::Source::user());
}

QList<int> ids(const QList<Interaction> &entries)
{
    QList<int> result;
    for (const Interaction &e : entries)
        result.append(e.id.toString(QUuid::WithoutBraces).right(12).toInt());
    return result;
}

} // namespace

class tst_PalloRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newRecordIsEmpty();
    void isEmpty_data();
    void isEmpty();
    void lastContacted_data();
    void lastContacted();
    void insertInteraction_data();
    void insertInteraction();
    void recordChangeKeepsTheNewestFifty();
    void recordChangeStoresValuesUnchanged();
    void datesEnterARecordAsWholeSeconds();
    void equalityIsFieldByField();
    void interactionValues();
};

void tst_PalloRecord::newRecordIsEmpty()
{
    const QDateTime now = at(1700000000);
    const PalloRecord record(now);
    QCOMPARE(record.schema, qint64(2));
    QVERIFY(record.tags.isEmpty() && record.links.isEmpty() && record.interactions.isEmpty());
    QVERIFY(record.changes.isEmpty());
    QVERIFY(record.details.isEmpty());
    QVERIFY(!record.birthday && !record.messageHandle && !record.findMyURL && !record.gmailTemplate);
    QVERIFY(!record.briefingCache);
    QVERIFY(record.about.isEmpty());
    QVERIFY(!record.aiCloudOptOut);
    QCOMPARE(record.updatedAt, now);
    QVERIFY(record.isEmpty());

    QCOMPARE(PalloRecord::empty(), PalloRecord(PalloRecord::distantPast()));
    QCOMPARE(PalloRecord::empty().updatedAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    // Every read is a copy: changing one leaves the shared value alone.
    PalloRecord copy = PalloRecord::empty();
    copy.tags.append(QStringLiteral("work"));
    QVERIFY(PalloRecord::empty().tags.isEmpty());
}

void tst_PalloRecord::isEmpty_data()
{
    QTest::addColumn<PalloRecord>("record");
    QTest::addColumn<bool>("empty");

    const PalloRecord base(at(0));
    auto with = [&](auto change) {
        PalloRecord record = base;
        change(record);
        return record;
    };

    QTest::newRow("about of spaces and a line break")
        << with([](PalloRecord &r) { r.about = QStringLiteral("  \n"); }) << true;
    QTest::newRow("about with text") << with([](PalloRecord &r) { r.about = QStringLiteral(" x "); })
                                     << false;
    QTest::newRow("empty message handle counts")
        << with([](PalloRecord &r) { r.messageHandle = QString(); }) << false;
    QTest::newRow("empty Find My link counts")
        << with([](PalloRecord &r) { r.findMyURL = QString(); }) << false;
    QTest::newRow("empty web-mail template counts")
        << with([](PalloRecord &r) { r.gmailTemplate = QString(); }) << false;
    QTest::newRow("details with an empty company")
        << with([](PalloRecord &r) { r.details.company = QString(); }) << false;
    QTest::newRow("birthday") << with([](PalloRecord &r) { r.birthday = DateComponents{{}, 5, 1}; }) << false;
    QTest::newRow("a circle") << with([](PalloRecord &r) { r.tags = {QStringLiteral("work")}; }) << false;
    QTest::newRow("a link") << with([](PalloRecord &r) {
        r.links = {QuickLink{uuid(1), QuickLink::Kind::x, "X", "u"}};
    }) << false;
    QTest::newRow("a note") << with([](PalloRecord &r) {
        r.interactions = {entry(1, 0, Interaction::Kind::note)};
    }) << false;
    QTest::newRow("only ten field changes") << with([](PalloRecord &r) {
        for (int i = 0; i < 10; ++i)
            r.recordChange(QStringLiteral("company"), std::nullopt, QStringLiteral("A"),
                           Interaction::Source::user(), at(i));
    }) << true;
    QTest::newRow("only the opt-out") << with([](PalloRecord &r) { r.aiCloudOptOut = true; }) << true;
    QTest::newRow("only a briefing") << with([](PalloRecord &r) {
        r.briefingCache = BriefingCache("h", "s", "o", at(0), "m");
    }) << true;
    QTest::newRow("only another schema") << with([](PalloRecord &r) { r.schema = 7; }) << true;
}

void tst_PalloRecord::isEmpty()
{
    QFETCH(PalloRecord, record);
    QFETCH(bool, empty);
    QCOMPARE(record.isEmpty(), empty);
}

void tst_PalloRecord::lastContacted_data()
{
    QTest::addColumn<QList<Interaction>>("interactions");
    QTest::addColumn<qint64>("expected"); // -1: none

    using K = Interaction::Kind;
    QTest::newRow("no entries") << QList<Interaction>() << qint64(-1);
    QTest::newRow("notes only") << QList<Interaction>{entry(1, 50, K::note), entry(2, 40, K::note)}
                                << qint64(-1);
    QTest::newRow("a newer note does not count")
        << QList<Interaction>{entry(1, 50, K::note), entry(2, 40, K::call)} << qint64(40);
    QTest::newRow("older call stored first still yields the newer date")
        << QList<Interaction>{entry(1, 10, K::call), entry(2, 30, K::email), entry(3, 20, K::met)}
        << qint64(30);
    QTest::newRow("every contact kind counts")
        << QList<Interaction>{entry(1, 5, K::other), entry(2, 4, K::message)} << qint64(5);
}

void tst_PalloRecord::lastContacted()
{
    QFETCH(QList<Interaction>, interactions);
    QFETCH(qint64, expected);
    PalloRecord record(at(0));
    record.interactions = interactions;
    const std::optional<QDateTime> last = record.lastContacted();
    if (expected < 0) {
        QVERIFY(!last);
    } else {
        QVERIFY(last);
        QCOMPARE(*last, at(expected));
    }
}

void tst_PalloRecord::insertInteraction_data()
{
    QTest::addColumn<QList<Interaction>>("existing");
    QTest::addColumn<Interaction>("added");
    QTest::addColumn<QList<int>>("order");

    const QList<Interaction> threeTwoOne{entry(3, 3), entry(2, 2), entry(1, 1)};
    QTest::newRow("equal date goes after the existing one")
        << threeTwoOne << entry(9, 2) << QList<int>{3, 2, 9, 1};
    QTest::newRow("oldest goes last") << threeTwoOne << entry(9, 0) << QList<int>{3, 2, 1, 9};
    QTest::newRow("newest goes first") << threeTwoOne << entry(9, 4) << QList<int>{9, 3, 2, 1};
    QTest::newRow("into an empty list") << QList<Interaction>() << entry(9, 4) << QList<int>{9};
    QTest::newRow("after every entry of an equal date")
        << QList<Interaction>{entry(3, 2), entry(2, 2), entry(1, 1)} << entry(9, 2) << QList<int>{3, 2, 9, 1};
}

void tst_PalloRecord::insertInteraction()
{
    QFETCH(QList<Interaction>, existing);
    QFETCH(Interaction, added);
    QFETCH(QList<int>, order);
    PalloRecord record(at(0));
    record.interactions = existing;
    record.insertInteraction(added);
    QCOMPARE(ids(record.interactions), order);
}

void tst_PalloRecord::recordChangeKeepsTheNewestFifty()
{
    PalloRecord record(at(0));
    for (int i = 0; i < 60; ++i)
        record.changes.append(FieldChange(uuid(i), at(1000 - i), QStringLiteral("team"), std::nullopt,
                                          QString::number(i), Interaction::Source::user()));
    // A record read with 60 changes keeps them until the next recorded change.
    QCOMPARE(record.changes.size(), 60);

    record.recordChange(QStringLiteral("company"), QStringLiteral("Old"), QStringLiteral("New"),
                        Interaction::Source::ai(QStringLiteral("m")), at(2000));
    QCOMPARE(record.changes.size(), 50);
    QCOMPARE(record.changes.first().field, QStringLiteral("company"));
    QCOMPARE(record.changes.at(1).id, uuid(0));
    QCOMPARE(record.changes.last().id, uuid(48));

    // At exactly 50, one more drops the former last entry.
    record.recordChange(QStringLiteral("team"), std::nullopt, std::nullopt, Interaction::Source::user(),
                        at(3000));
    QCOMPARE(record.changes.size(), 50);
    QCOMPARE(record.changes.last().id, uuid(47));
}

void tst_PalloRecord::recordChangeStoresValuesUnchanged()
{
    PalloRecord record(at(0));
    record.recordChange(QStringLiteral("not a field"), QStringLiteral(" same "), QStringLiteral(" same "),
                        Interaction::Source::auto_(), at(5));
    record.recordChange(QStringLiteral("email"), std::nullopt, std::nullopt, Interaction::Source::user(),
                        at(6));
    QCOMPARE(record.changes.size(), 2);
    const FieldChange &first = record.changes.at(1);
    QCOMPARE(first.field, QStringLiteral("not a field"));
    QCOMPARE(first.old, std::optional<QString>(QStringLiteral(" same ")));
    QCOMPARE(first.new_, std::optional<QString>(QStringLiteral(" same ")));
    QCOMPARE(first.source, Interaction::Source::auto_());
    QCOMPARE(first.date, at(5));
    QVERIFY(!first.id.isNull());
    QVERIFY(record.changes.at(0).id != first.id);
    QVERIFY(!record.changes.at(0).old && !record.changes.at(0).new_);
}

void tst_PalloRecord::datesEnterARecordAsWholeSeconds()
{
    const QDateTime fraction = QDateTime::fromMSecsSinceEpoch(1700000000789, Qt::UTC);
    const QDateTime whole = at(1700000000);

    QCOMPARE(PalloRecord(fraction).updatedAt, whole);
    QCOMPARE(Interaction(uuid(1), fraction, Interaction::Kind::met, {}, Interaction::Source::user()).date,
             whole);
    QCOMPARE(BriefingCache("h", "s", "o", fraction, "m").generatedAt, whole);
    QCOMPARE(FieldChange(uuid(1), fraction, "f", {}, {}, Interaction::Source::user()).date, whole);

    PalloRecord record(whole);
    Interaction bypassed = entry(1, 0);
    bypassed.date = fraction; // set directly, without the constructor
    record.insertInteraction(bypassed);
    QCOMPARE(record.interactions.first().date, whole);
    record.recordChange("team", {}, {}, Interaction::Source::user(), fraction);
    QCOMPARE(record.changes.first().date, whole);
}

void tst_PalloRecord::equalityIsFieldByField()
{
    const PalloRecord a(at(10));
    PalloRecord b = a;
    QCOMPARE(a, b);
    b.updatedAt = at(11);
    QVERIFY(a != b);

    b = a;
    b.recordChange("team", {}, {}, Interaction::Source::user(), at(1));
    QVERIFY(a != b);

    b = a;
    b.details.company = QString();
    QVERIFY(a != b); // an empty text is not an absent one

    // A copy's details, handles and briefing are its own: changing them leaves the original.
    b = a;
    b.details.company = QStringLiteral("Acme");
    b.messageHandle = QStringLiteral("+1 555");
    b.briefingCache = BriefingCache("h", "s", "o", at(1), "m");
    PalloRecord copy = b;
    QCOMPARE(copy, b);
    *copy.details.company = QStringLiteral("Other");
    *copy.messageHandle = QStringLiteral("+1 556");
    copy.briefingCache->summary = QStringLiteral("changed");
    QCOMPARE(*b.details.company, QStringLiteral("Acme"));
    QCOMPARE(*b.messageHandle, QStringLiteral("+1 555"));
    QCOMPARE(b.briefingCache->summary, QStringLiteral("s"));

    b = a;
    b.birthday = DateComponents{1990, 5, 1};
    PalloRecord c = a;
    c.birthday = DateComponents{std::nullopt, 5, 1};
    QVERIFY(b != c);
}

void tst_PalloRecord::interactionValues()
{
    using Source = Interaction::Source;
    // Sources: same case and, for ai, the same model.
    QCOMPARE(Source::ai("a"), Source::ai("a"));
    QVERIFY(Source::ai("a") != Source::ai("b"));
    QVERIFY(Source::user() != Source::auto_());
    QCOMPARE(qHash(Source::ai("a")), qHash(Source::ai("a")));
    // A model name made apart from another equal one reads back and compares equal.
    QString made = QStringLiteral("model-");
    made.append(u'x');
    QCOMPARE(Source::ai(made), Source::ai(QStringLiteral("model-x")));
    QCOMPARE(Source::ai(made).model(), QStringLiteral("model-x"));
    QVERIFY(Source::user().model().isEmpty());

    Interaction a = entry(1, 5);
    Interaction b = a;
    b.source = Source::auto_();
    QVERIFY(a != b); // differ only in source
    // The kind shares its room with the source: setting one, by copy or by move, keeps the other.
    b = entry(1, 5, Interaction::Kind::email);
    const Source ai = Source::ai(QStringLiteral("model-a"));
    b.source = ai;
    QCOMPARE(b.kind, Interaction::Kind::email);
    b.source = Source::ai(QStringLiteral("model-b"));
    QCOMPARE(b.kind, Interaction::Kind::email);
    b.kind = Interaction::Kind::other;
    QCOMPARE(b.source, Source::ai(QStringLiteral("model-b")));
    b.source = Source::user();
    QCOMPARE(b.kind, Interaction::Kind::other);
    b = a;
    b.setCalendarEventAliases(QStringList());
    QVERIFY(a != b); // an empty alias list is not an absent one
    QCOMPARE(qHash(a), qHash(Interaction(a)));

    // Calendar keys collapse duplicates.
    a.setCalendarEventHash(QStringLiteral("h1"));
    a.setCalendarEventAliases(QStringList{"h1", "h2", "h2"});
    QCOMPARE(a.calendarKeys(), (QSet<QString>{"h1", "h2"}));
    QVERIFY(entry(2, 0).calendarKeys().isEmpty());
    // A copy's calendar fields are its own: changing them leaves the original as it was.
    Interaction copy = a;
    copy.setCalendarEventAliases(QStringList{"h1", "h2", "h2", "h3"});
    copy.setCalendarEventHash(QStringLiteral("h9"));
    QCOMPARE(a.calendarKeys(), (QSet<QString>{"h1", "h2"}));
    QCOMPARE(copy.calendarKeys(), (QSet<QString>{"h9", "h1", "h2", "h3"}));
    copy = a;
    QCOMPARE(copy, a);
    copy.setCalendarEventHash(std::nullopt);
    QVERIFY(copy != a);
    QCOMPARE(a.calendarEventHash(), std::optional<QString>(QStringLiteral("h1")));
    // Both fields taken away again: equal to an entry that never had them.
    copy.setCalendarEventAliases(std::nullopt);
    Interaction plain = a;
    plain.setCalendarEventHash(std::nullopt);
    plain.setCalendarEventAliases(std::nullopt);
    QCOMPARE(copy, plain);
    QCOMPARE(qHash(copy), qHash(plain));
    QVERIFY(copy.calendarKeys().isEmpty());

    // Raw values.
    QCOMPARE(Interaction::allKinds().size(), 6);
    for (Interaction::Kind kind : Interaction::allKinds())
        QCOMPARE(Interaction::kindFromRawValue(Interaction::rawValue(kind)), std::optional(kind));
    QCOMPARE(Interaction::rawValue(Interaction::Kind::email), QStringLiteral("email"));
    QVERIFY(!Interaction::kindFromRawValue(QStringLiteral("Call")));
    QVERIFY(!Interaction::kindFromRawValue(QStringLiteral("meeting")));
    QCOMPARE(QuickLink::allKinds(),
             (QList<QuickLink::Kind>{QuickLink::Kind::instagram, QuickLink::Kind::linkedin,
                                     QuickLink::Kind::x, QuickLink::Kind::custom}));
    QCOMPARE(QuickLink::kindFromRawValue(QStringLiteral("linkedin")),
             std::optional(QuickLink::Kind::linkedin));
    QVERIFY(!QuickLink::kindFromRawValue(QStringLiteral("twitter")));
}

QTEST_GUILESS_MAIN(tst_PalloRecord)
#include "tst_PalloRecord.moc"
