/*
 * Tests LegacyMigration, which turns a JSON object whose entries carry a palloData payload into
 * records looked up by string key. Detection is checked on bytes alone; migrate() then runs on two
 * data files and on short inline JSON, and its records are compared field by field. A Report
 * handed to migrate() receives the number of skipped entries and the paths of dropped values. The
 * day and tag helpers have their own cases, so a broken parsing rule shows up apart from a broken
 * migration. The current time is always passed in, which keeps the results the same on any day.
 */
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/LegacyMigration.h"

#include <QFile>
#include <QTest>

namespace {
// A fixed current time in UTC. It lies after noon, which the "noon today has passed" row relies
// on, and its odd minutes and seconds tell it apart from the noon values that migrated days get.
const QDateTime kNow = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC);

// Gives an empty array when the file can't be opened, so a missing file shows up as failed
// comparisons in the tests that use it. PALLO_TEST_DATA has to be a string literal, because it is
// joined to the path at compile time.
QByteArray fixture()
{
    QFile file(QStringLiteral(PALLO_TEST_DATA "/records/first-format.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hour defaults to 12 because days without a time are expected at noon UTC.
QDateTime utc(int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); }
} // namespace

class TestLegacyMigration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("array") << QByteArray("[{\"palloData\":{}}]") << false;
        QTest::newRow("scalar") << QByteArray("12") << false;
        QTest::newRow("not json") << QByteArray("{\"a\":") << false;
        // The presence of a top-level schema key is enough to rule the old format out: its value
        // is null here and a payload sits right beside it.
        QTest::newRow("has schema") << QByteArray("{\"schema\":null,\"a\":{\"palloData\":{}}}") << false;
        QTest::newRow("no payload anywhere") << QByteArray("{\"a\":{\"contactID\":\"a\"}}") << false;
        // One entry with a palloData key is enough, even if its value is null and another entry is
        // a plain number.
        QTest::newRow("null payload") << QByteArray("{\"a\":1,\"b\":{\"palloData\":null}}") << true;
        QTest::newRow("fixture") << fixture() << true;
    }

    void detection()
    {
        // QFETCH finds a column by the variable's name and type, so both must match addColumn; a
        // mismatch is noticed at run time, not by the compiler.
        QFETCH(QByteArray, bytes);
        QFETCH(bool, legacy);
        QCOMPARE(LegacyMigration::looksLikeLegacy(bytes), legacy);
    }

    void notAnObjectIsCorrupt()
    {
        try {
            LegacyMigration::migrate(QByteArray("[1]"), kNow);
            // Reached when migrate() returns normally; the expected exception jumps past it to the
            // handler.
            QFAIL("no error");
        } catch (const PalloError &error) {
            QCOMPARE(error, PalloError::storeCorrupt());
        }
    }

    void migratesEveryUsableEntry()
    {
        LegacyMigration::Report report;
        const auto records = LegacyMigration::migrate(fixture(), kNow, &report);
        // The comparison depends on order: keys come in code-point order, so the upper-case
        // "ABC-1" precedes the lower-case ones.
        QCOMPARE(records.keys(), (QStringList{QStringLiteral("ABC-1"), QStringLiteral("bad-tags"),
                                              QStringLiteral("bad-version"), QStringLiteral("plain-2"),
                                              QStringLiteral("renamed-key")}));
        QCOMPARE(report.skipped, 3);
        // The entry survives with its one usable tag instead of being counted as skipped.
        QCOMPARE(records.value(QStringLiteral("bad-tags"))->tags, QStringList{QStringLiteral("ok")});

        const PalloRecord full = records.value(QStringLiteral("ABC-1"));
        QCOMPARE(full.schema, 2);
        QCOMPARE(full.tags, (QStringList{QStringLiteral("work"), QStringLiteral("climbing club")}));
        QCOMPARE(full.details.company, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(full.details.school, std::optional<QString>(QStringLiteral("MIT")));
        QCOMPARE(full.details.major, std::optional<QString>(QStringLiteral("Physics")));
        // An empty text is kept as a present value. An optional holding an empty QString is not
        // equal to nullopt, so this would fail if the field were left out.
        QCOMPARE(full.details.team, std::optional<QString>(QString()));
        QCOMPARE(full.details.mutuals, std::optional<QString>(QStringLiteral("Sam")));
        QCOMPARE(full.details.email, std::optional<QString>(QStringLiteral("ada@example.org")));
        QCOMPARE(full.birthday, std::optional<DateComponents>(DateComponents{std::nullopt, 7, 14}));
        QCOMPARE(full.messageHandle, std::optional<QString>(QStringLiteral("+15550100")));
        QCOMPARE(full.findMyURL, std::optional<QString>(QStringLiteral("https://findmy.example/ada")));
        QCOMPARE(full.gmailTemplate,
                 std::optional<QString>(QStringLiteral("https://mail.example/?to={email}")));
        // The parts are separated by a blank line. A label with an empty value still gets its
        // part, hence "empty: " with its trailing space.
        QCOMPARE(full.about,
                 QStringLiteral("Likes climbing\n\nMet at the conference\n\nFavourite: tea\n\nempty: "
                                "\n\npet: Rex"));
        // The old last-contacted day has no field of its own in the checks below: it becomes a
        // single interaction dated at noon UTC.
        QCOMPARE(full.interactions.size(), 1);
        QCOMPARE(full.interactions.first().date, utc(2024, 5, 20));
        QCOMPARE(full.interactions.first().kind, Interaction::Kind::other);
        QCOMPARE(full.interactions.first().text, QStringLiteral("Last contacted (migrated)"));
        QCOMPARE(full.interactions.first().source, Interaction::Source::user());
        // This time differs from kNow, so it shows that a migrated record can keep an earlier
        // update time; "plain-2" below gets kNow instead.
        QCOMPARE(full.updatedAt, QDateTime(QDate(2024, 6, 1), QTime(10, 20, 30), Qt::UTC));
        QVERIFY(full.changes.isEmpty());
        QVERIFY(!full.aiCloudOptOut);

        // Links: one instagram (the name sorting first), linkedin, numbered entries by number, then
        // the rest in code-point order; a text that is no web address gives nothing.
        QList<QuickLink::Kind> kinds;
        QStringList urls;
        for (const QuickLink &link : full.links) {
            kinds << link.kind;
            urls << link.url;
        }
        using K = QuickLink::Kind;
        // This also fixes the number of links at seven. A failed QCOMPARE leaves the function, so
        // the indexes 0 to 6 below are in range.
        QCOMPARE(kinds, (QList<K>{K::instagram, K::linkedin, K::custom, K::custom, K::custom, K::custom,
                                  K::custom}));
        QVERIFY(urls[0].contains(QStringLiteral("ada_two")));
        // Numbers are compared as numbers: as text, 10 would sort before 9.
        QVERIFY(urls[2].endsWith(QStringLiteral("nine")));
        QVERIFY(urls[3].endsWith(QStringLiteral("ten")));
        // The second instagram address is not lost; it follows the numbered entries as a custom
        // link.
        QVERIFY(urls[4].endsWith(QStringLiteral("instagram.com/ada")));
        QVERIFY(urls[5].endsWith(QStringLiteral("bare")));
        QVERIFY(urls[6].contains(QStringLiteral("ada.example")));

        const PalloRecord plain = records.value(QStringLiteral("plain-2"));
        QCOMPARE(plain.about, QStringLiteral("Only a note"));
        QVERIFY(plain.tags.isEmpty() && plain.links.isEmpty() && plain.interactions.isEmpty());
        QCOMPARE(plain.details, Details());
        QCOMPARE(plain.updatedAt, kNow);
    }

    // A value of the wrong type costs that value alone: the person is migrated without it, and the
    // report names it.
    void aValueOfTheWrongTypeIsLeftOutNotThePerson()
    {
        QFile file(QStringLiteral(PALLO_TEST_DATA "/records/first-format-wrong-types.json"));
        // Unlike fixture(), this stops the test at once if the data file is missing.
        QVERIFY(file.open(QIODevice::ReadOnly));
        LegacyMigration::Report report;
        const auto records = LegacyMigration::migrate(file.readAll(), kNow, &report);
        QCOMPARE(records.keys(), (QStringList{QStringLiteral("ada"), QStringLiteral("bo")}));
        // Counts whole entries left out. Values dropped from an entry that is kept go to
        // report.dropped instead.
        QCOMPARE(report.skipped, 0);

        const PalloRecord ada = records.value(QStringLiteral("ada"));
        QVERIFY(ada.tags.isEmpty());
        QCOMPARE(ada.details.company, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(ada.about, QStringLiteral("Climbs on Sundays\n\npet: Rex"));
        const PalloRecord bo = records.value(QStringLiteral("bo"));
        QCOMPARE(bo.tags, QStringList{QStringLiteral("family")});
        QCOMPARE(bo.details.hometown, std::optional<QString>(QStringLiteral("Lyon")));
        // Dropped values leave the optionals unset, not set to an empty text.
        QVERIFY(!bo.details.school && !bo.findMyURL && bo.about.isEmpty());

        QStringList paths;
        // Each message starts with the path of the value, and the part before the first colon is
        // kept, so the explanation after it can be reworded without touching this test. A colon
        // inside a path would cut it short.
        for (const QString &dropped : report.dropped)
            paths.append(dropped.section(QLatin1Char(':'), 0, 0));
        // Order matters here too. Indexes count from zero, so tags[1] is the second tag of "bo".
        QCOMPARE(paths,
                 (QStringList{QStringLiteral("ada.palloData.tags"),
                              QStringLiteral("ada.palloData.customFields.age"),
                              QStringLiteral("bo.palloData.tags[1]"),
                              QStringLiteral("bo.palloData.metadata.schoolName"),
                              QStringLiteral("bo.palloData.quickActions"), QStringLiteral("bo.plainNote")}));
    }

    void unparsableDaysGoToTheAboutText()
    {
        // Neither day can be parsed: "7-4" lacks two-digit numbers and "last spring" is no date.
        // Their text moves to the about text behind a label, after the notes, whose single space
        // is kept as it is.
        const QByteArray bytes = "{\"a\":{\"contactID\":\"a\",\"palloData\":{\"birthday\":\"7-4\","
                                 "\"lastContacted\":\"last spring\",\"notes\":\" \"}}}";
        const PalloRecord record = LegacyMigration::migrate(bytes, kNow).value(QStringLiteral("a"));
        QCOMPARE(record.about, QStringLiteral(" \n\nBirthday: 7-4\n\nLast contacted: last spring"));
        QVERIFY(!record.birthday);
        QVERIFY(record.interactions.isEmpty());
    }

    void parseDay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("year"); // 0: none
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::newRow("dashes") << "2024-05-20" << true << 2024 << 5 << 20;
        QTest::newRow("slashes") << "2024/05/20" << true << 2024 << 5 << 20;
        QTest::newRow("month-day") << " 07-14\n" << true << 0 << 7 << 14;
        QTest::newRow("month/day") << "12/31" << true << 0 << 12 << 31;
        // Accepted because some years have this day; with 2023 given, as in a row below, it is
        // refused.
        QTest::newRow("29 February without year") << "02-29" << true << 0 << 2 << 29;
        QTest::newRow("mixed separators") << "2024-05/20" << false << 0 << 0 << 0;
        QTest::newRow("one-digit numbers") << "7-4" << false << 0 << 0 << 0;
        QTest::newRow("impossible day") << "2023-02-30" << false << 0 << 0 << 0;
        QTest::newRow("29 February of a common year") << "2023-02-29" << false << 0 << 0 << 0;
        QTest::newRow("with a time") << "2024-05-20 10:00" << false << 0 << 0 << 0;
        QTest::newRow("blank") << "   " << false << 0 << 0 << 0;
    }

    void parseDay()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        const auto parsed = LegacyMigration::parseDay(text);
        QCOMPARE(parsed.has_value(), parses);
        if (parses) {
            // A year of 0 in the table means that parseDay must leave the year unset. parsed holds
            // a value here, since the comparison above has already matched.
            QCOMPARE(parsed->year, year ? std::optional<int>(year) : std::nullopt);
            QCOMPARE(parsed->month, month);
            QCOMPARE(parsed->day, day);
        }
    }

    // A last contact without a year lies in the past: a day still to come this year was last year.
    void noonUTC_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDateTime>("expected");
        // A stated year is taken as it is, even when it lies after kNow.
        QTest::newRow("given year") << 2030 << 7 << 1 << utc(2030, 7, 1);
        QTest::newRow("earlier this year") << 0 << 1 << 15 << utc(2026, 1, 15);
        // Noon on 5 March 2026 is about two hours before kNow, so the day stays in 2026.
        QTest::newRow("noon today has passed") << 0 << 3 << 5 << utc(2026, 3, 5);
        QTest::newRow("still to come") << 0 << 12 << 24 << utc(2025, 12, 24);
        // Neither 2026 nor 2025 has a 29 February, and the search does not go back to 2024, so
        // there is no result.
        QTest::newRow("29 February, last leap year too far") << 0 << 2 << 29 << QDateTime();
    }

    void noonUTC()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(QDateTime, expected);
        const auto noon =
            LegacyMigration::noonUTC(year ? std::optional<int>(year) : std::nullopt, month, day, kNow);
        // An invalid QDateTime stands for "no result" on both sides, which lets one column hold
        // both outcomes.
        QCOMPARE(noon.value_or(QDateTime()), expected);
    }

    // Follows parseDay and the year rule through migrate(): "11/02" is 2 November, which in 2026
    // is still ahead of kNow, so the interaction is dated 2025.
    void migratedFutureDayIsLastYear()
    {
        const QByteArray bytes = "{\"a\":{\"contactID\":\"a\",\"palloData\":{\"lastContacted\":\"11/02\"}}}";
        const PalloRecord record = LegacyMigration::migrate(bytes, kNow).value(QStringLiteral("a"));
        QCOMPARE(record.interactions.size(), 1);
        QCOMPARE(record.interactions.first().date, utc(2025, 11, 2));
    }

    // Case and repeated spaces don't count, so the first two names give one tag, and a blank name
    // gives none.
    void tagIDs()
    {
        QCOMPARE(LegacyMigration::tagIDs({QStringLiteral("Book  Club"), QStringLiteral("book club"),
                                          QStringLiteral(" "), QStringLiteral("Family")}),
                 (QStringList{QStringLiteral("book club"), QStringLiteral("family")}));
    }
};

// Runs the tests without a GUI application. The .moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLegacyMigration)
#include "tst_LegacyMigration.moc"
