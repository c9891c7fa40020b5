/*
 * Checks how people are ranked by how overdue a contact with them is. The measure is the number of
 * whole days since the latest contact divided by the cadence of the person's circles, and from 1.0
 * on a person is listed. The tests go from counting days, through one person at a time, to the
 * order of several people, the limit, and the instant until which a ranking holds. People are
 * built by personWith with entries placed relative to one fixed now, which is also passed to the
 * ranker, so no result depends on the clock.
 */
#include "PalloCore/Search/StalenessRanker.h"

#include "SearchTestPeople.h"

#include <QtTest>

// Lets the optional travel through QVariant, as a data column needs for addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<StaleProfile>)

namespace {

// Noon UTC leaves room on both sides of midnight, so day counts made from calendar dates would
// differ from those made from elapsed time.
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// A person in `tags` whose timeline holds an entry of each kind, that many seconds before now.
Profile personWith(const QString &id, const QString &name, const QStringList &tags,
                   const QList<std::pair<Interaction::Kind, qint64>> &entries)
{
    // The lambda runs on the profile while it is built, so capturing the arguments by reference is
    // enough.
    return makeProfile(id, name, "", [&](Profile &p) {
        p.record.edit().tags = tags;
        // A negative secondsAgo puts the entry after now, which the cases about future contacts
        // use.
        for (const auto &[kind, secondsAgo] : entries)
            p.record.edit().insertInteraction(
                entryAt(now.addSecs(-secondsAgo), "x", Interaction::Source::user(), kind));
    });
}

// Seconds, matching addSecs and the second member of the entry pairs.
constexpr qint64 day = 86400;
constexpr auto met = Interaction::Kind::met;
constexpr auto note = Interaction::Kind::note;

} // namespace

class tst_StalenessRanker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeDays_data();
    void wholeDays();
    void onePerson_data();
    void onePerson();
    void order();
    void limit();
    void changesAt();
};

void tst_StalenessRanker::wholeDays_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<int>("days");

    QTest::newRow("now") << qint64(0) << 0;
    // 47 hours are 169200 seconds, or 1.96 days; the fraction is cut off, not rounded.
    QTest::newRow("47 hours") << 47 * 3600LL << 1;
    QTest::newRow("one second short of two days") << 2 * day - 1 << 1;
    QTest::newRow("two days") << 2 * day << 2;
    // A time after now counts as 0 days, not as -3.
    QTest::newRow("in the future") << -3 * day << 0;
    QTest::newRow("a year") << 365 * day << 365;
}

void tst_StalenessRanker::wholeDays()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(int, days);
    QCOMPARE(StalenessRanker::wholeDaysBetween(now.addSecs(-secondsAgo), now), days);
    // Elapsed time, not midnights: the same span across a date line or a time zone gives the same.
    const QDateTime local = now.toOffsetFromUtc(-11 * 3600);
    // The instant is the same but is written with an offset of 11 hours behind UTC, where now
    // reads 01:00. The result must not follow the clock reading.
    QCOMPARE(StalenessRanker::wholeDaysBetween(local.addSecs(-secondsAgo), now), days);
}

void tst_StalenessRanker::onePerson_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<std::optional<StaleProfile>>("stale");

    using Stale = std::optional<StaleProfile>;
    // The members of StaleProfile are the id, the days since the last contact, the cadence in days
    // and their ratio. 14 / 14 = 1.0 already counts as overdue, so the limit is inclusive.
    QTest::newRow("family, 14 whole days")
        << personWith("a", "A", {"family"}, {{met, 14 * day}}) << Stale(StaleProfile{"a", 14, 14, 1.0});
    // One hour short of 14 days makes 13 whole days, and 13 is less than 14, so the person is left
    // out.
    QTest::newRow("family, 13 days and 23 hours")
        << personWith("a", "A", {"family"}, {{met, 14 * day - 3600}}) << Stale();
    // With two circles the 14 days of family apply, giving 28 / 14 = 2.0.
    QTest::newRow("the shortest cadence of several circles")
        << personWith("a", "A", {"school", "family"}, {{met, 28 * day}})
        << Stale(StaleProfile{"a", 28, 14, 2.0});
    QTest::newRow("friends") << personWith("a", "A", {"friends"}, {{met, 45 * day}})
                             << Stale(StaleProfile{"a", 45, 30, 1.5});
    // A tag without a cadence of its own gets 60 days, the same as no tag at all in a later row.
    QTest::newRow("a circle of the user's own")
        << personWith("a", "A", {"book club"}, {{met, 60 * day}}) << Stale(StaleProfile{"a", 60, 60, 1.0});
    // "Family" is not the family circle, so the cadence is 60 and 30 days are not enough. Were
    // case ignored, 30 / 14 would put the person on the list.
    QTest::newRow("circle ids match exactly")
        << personWith("a", "A", {"Family"}, {{met, 30 * day}}) << Stale();
    QTest::newRow("no circles, 60 days")
        << personWith("a", "A", {}, {{met, 60 * day}}) << Stale(StaleProfile{"a", 60, 60, 1.0});
    // With neither a circle nor a contact there is nothing to measure by, so the person is not
    // suggested.
    QTest::newRow("no circles, never contacted") << personWith("a", "A", {}, {}) << Stale();
    // In a known circle a missing contact does count: the days stay empty and the ratio is set to
    // 2.0, since there is nothing to divide.
    QTest::newRow("work, never contacted")
        << personWith("a", "A", {"work"}, {}) << Stale(StaleProfile{"a", std::nullopt, 45, 2.0});
    // A note from two days ago changes nothing: the result equals the row above, with no contact
    // at all.
    QTest::newRow("notes are not contacts") << personWith("a", "A", {"work"}, {{note, 2 * day}})
                                            << Stale(StaleProfile{"a", std::nullopt, 45, 2.0});
    // 50 / 45 is about 1.11; taking the older entry would give 100 / 45, about 2.22.
    QTest::newRow("the latest contact counts")
        << personWith("a", "A", {"work"}, {{met, 100 * day}, {met, 50 * day}})
        << Stale(StaleProfile{"a", 50, 45, 50.0 / 45.0});
    QTest::newRow("a contact after now is 0 days")
        << personWith("a", "A", {"family"}, {{met, -5 * day}}) << Stale();
}

void tst_StalenessRanker::onePerson()
{
    QFETCH(Profile, profile);
    QFETCH(std::optional<StaleProfile>, stale);
    const QList<StaleProfile> ranked = StalenessRanker::rank({profile}, now, 5);
    // An empty optional in the data row stands for an empty ranking, not for an entry without
    // values.
    QCOMPARE(ranked, stale ? QList<StaleProfile>{*stale} : QList<StaleProfile>());
}

void tst_StalenessRanker::order()
{
    // The input is deliberately not in the expected order, so a ranker that left ties as they came
    // would fail.
    const QList<Profile> profiles{
        personWith("z", "Zed", {"family"}, {{met, 21 * day}}),       // 1.5
        personWith("n", "Never", {"school"}, {}),                    // 2.0
        personWith("b10", "Ben 10", {"friends"}, {{met, 30 * day}}), // 1.0
        personWith("b2", "Ben 2", {"friends"}, {{met, 30 * day}}),   // 1.0
        personWith("x", "ben 2", {"friends"}, {{met, 30 * day}}),    // 1.0, same name as b2 but for case
        personWith("a", "ben 2", {"friends"}, {{met, 30 * day}}),    // 1.0
        personWith("y", "Yan", {"work"}, {{met, 200 * day}}),        // 4.44
    };
    QStringList ids;
    for (const StaleProfile &stale : StalenessRanker::rank(profiles, now, 10))
        ids.append(stale.id);
    // Higher ratios come first. The four people at 1.0 are ordered by name without regard to case
    // and with numbers compared as numbers, so "Ben 2" precedes "Ben 10"; the three equal names
    // are then ordered by id: a, b2, x.
    QCOMPARE(ids, (QStringList{"y", "n", "z", "a", "b2", "x", "b10"}));
}

void tst_StalenessRanker::limit()
{
    QList<Profile> profiles;
    // Five people with equal ratios, so the limit alone decides how many are returned.
    for (int i = 0; i < 5; ++i)
        profiles.append(personWith(QString::number(i), "P", {"work"}, {}));
    QCOMPARE(StalenessRanker::rank(profiles, now, 0).size(), 0);
    QCOMPARE(StalenessRanker::rank(profiles, now, 3).size(), 3);
    QCOMPARE(StalenessRanker::rank(profiles, now, 50).size(), 5);
    QCOMPARE(StalenessRanker::rank({}, now, 5).size(), 0);
}

// The first instant after now at which someone's whole days since the last contact grow: the
// ranking stays the same until then.
void tst_StalenessRanker::changesAt()
{
    const QList<Profile> profiles{
        personWith("a", "A", {"family"}, {{met, 20 * day + 6 * 3600}}), // a 21st day in 18 hours
        personWith("b", "B", {"friends"}, {{met, 3 * day + 3600}}),     // not overdue; a 4th day in 23 hours
        personWith("c", "C", {"work"}, {{met, -5 * day}}),              // ahead: a first day in 6 days
        personWith("n", "Never", {"school"}, {}),
    };
    QDateTime changesAt;
    const QList<StaleProfile> ranked = StalenessRanker::rank(profiles, now, 5, &changesAt);
    // The candidates are 18 hours for a, 23 hours for b and 6 days for c, and the earliest wins. n
    // has no contact and so no day count that could grow.
    QCOMPARE(changesAt, now.addSecs(18 * 3600));
    // One millisecond earlier the result is identical, so a ranking may be kept right up to this
    // instant.
    QCOMPARE(StalenessRanker::rank(profiles, changesAt.addMSecs(-1), 5), ranked);
    // At the instant itself a moves from 20 to 21 days, and its ratio from 20 / 14 to 21 / 14.
    QVERIFY(StalenessRanker::rank(profiles, changesAt, 5) != ranked);

    // Nobody was ever contacted: only other profiles change the ranking.
    StalenessRanker::rank({personWith("n", "Never", {"school"}, {})}, now, 5, &changesAt);
    // changesAt still held the valid time from the first call, so this also shows that the ranker
    // resets it.
    QVERIFY(!changesAt.isValid());
}

QTEST_GUILESS_MAIN(tst_StalenessRanker)
#include "tst_StalenessRanker.moc"
