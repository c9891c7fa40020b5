#include "PalloCore/Moments/MomentDiscovery.h"

#include "MomentFixture.h"

#include <QTest>

using namespace std::chrono_literals;
using Kind = CalendarAttendee::Kind;

Q_DECLARE_METATYPE(CalendarEventSnapshot)
Q_DECLARE_METATYPE(CalendarAttendee)

namespace {
QList<Profile> profilesOf(const QList<Person> &people)
{
    QList<Profile> profiles;
    for (const Person &person : people)
        profiles.append(Profile(person, PalloRecord()));
    return profiles;
}

CalendarEventSnapshot withAttendees(QList<CalendarAttendee> attendees)
{
    CalendarEventSnapshot s = meeting(QStringLiteral("uid"));
    s.attendees = std::move(attendees);
    return s;
}

const QString ada = QStringLiteral("ada@example.org");
} // namespace

// Which ended events become moments, and with whom.
class TestMomentDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whoMeets_data()
    {
        QTest::addColumn<CalendarEventSnapshot>("snapshot");
        QTest::addColumn<QString>("contact"); // empty: no candidate

        QTest::newRow("the user and one person") << meeting("uid") << "ada";
        QTest::newRow("no participants") << withAttendees({}) << "";
        QTest::newRow("the user is not invited") << withAttendees({guest(ada)}) << "";
        QTest::newRow("a room besides") << withAttendees({me(), guest(ada), guest("room@x", "Room 1", false, Kind::resource)})
                                        << "ada";
        QTest::newRow("two people") << withAttendees({me(), guest(ada), guest("bob@example.org")}) << "";
        QTest::newRow("the other declined") << withAttendees({me(), guest(ada, "", true)}) << "";
        QTest::newRow("the user declined")
            << withAttendees({CalendarAttendee{"me@x", "", true, true, Kind::person}, guest(ada)}) << "";
        QTest::newRow("a group") << withAttendees({me(), guest(ada), guest("team@x", "Team", false, Kind::group)}) << "";
        QTest::newRow("a declined group")
            << withAttendees({me(), guest(ada), guest("team@x", "Team", true, Kind::group)}) << "";
        QTest::newRow("an unknown kind") << withAttendees({me(), guest(ada, "", false, Kind::unknown)}) << "";
        QTest::newRow("one person listed twice")
            << withAttendees({me(), guest(" MAILTO:Ada@Example.org "), guest(ada, "Ada Lovelace")}) << "ada";
        QTest::newRow("address-less name merges into the addressed one")
            << withAttendees({me(), guest(ada, "Ada Lovelace"), guest("", "ada  LOVELACE")}) << "ada";
        QTest::newRow("address-less name of two addressed entries")
            << withAttendees({me(), guest(ada, "Ada"), guest("ada2@x", "Ada"), guest("", "Ada")}) << "";
        QTest::newRow("matched by name alone") << withAttendees({me(), guest("", "Bob Babbage")}) << "bob";
        QTest::newRow("unknown address falls back to the name")
            << withAttendees({me(), guest("bob@home.example", "bob babbage")}) << "bob";
        QTest::newRow("nobody known") << withAttendees({me(), guest("eve@x", "Eve")}) << "";

        CalendarEventSnapshot allDay = meeting("uid");
        allDay.allDay = true;
        QTest::newRow("all-day") << allDay << "";
        CalendarEventSnapshot cancelled = meeting("uid");
        cancelled.cancelled = true;
        QTest::newRow("cancelled") << cancelled << "";
        CalendarEventSnapshot noIdentity = meeting("");
        QTest::newRow("no identifiers") << noIdentity << "";
        CalendarEventSnapshot instant = meeting("uid");
        instant.start = instant.end;
        QTest::newRow("start equals end") << instant << "";
    }
    void whoMeets()
    {
        QFETCH(CalendarEventSnapshot, snapshot);
        QFETCH(QString, contact);
        const QList<MomentCandidate> found = MomentDiscovery::discover(
            {snapshot}, profilesOf(samplePeople()), fixedNow(), QDateTime(), {}, 20 * 60.0);
        QCOMPARE(found.size(), contact.isEmpty() ? 0 : 1);
        if (!contact.isEmpty()) {
            QCOMPARE(found.first().profileID, contact);
            QCOMPARE(found.first().createdAt, fixedNow());
            QCOMPARE(found.first().expiresAt, snapshot.end.addSecs(172800));
            QCOMPARE(found.first().eventTitle, snapshot.title);
        }
    }

    void timeBounds_data()
    {
        QTest::addColumn<qint64>("endedSecondsAgo");
        QTest::addColumn<double>("delay");
        QTest::addColumn<qint64>("sinceSecondsAgo"); // 0: no lower bound
        QTest::addColumn<bool>("offered");
        QTest::newRow("exactly 48 hours ago") << qint64(172800) << 0.0 << qint64(0) << false;
        QTest::newRow("just inside 48 hours") << qint64(172799) << 0.0 << qint64(0) << true;
        QTest::newRow("exactly the delay ago") << qint64(1200) << 1200.0 << qint64(0) << true;
        QTest::newRow("a second short of the delay") << qint64(1199) << 1200.0 << qint64(0) << false;
        QTest::newRow("negative delay counts as none") << qint64(0) << -300.0 << qint64(0) << true;
        QTest::newRow("not-a-number delay counts as none") << qint64(0) << qQNaN() << qint64(0) << true;
        QTest::newRow("ends exactly at since") << qint64(3600) << 0.0 << qint64(3600) << true;
        QTest::newRow("ends before since") << qint64(3601) << 0.0 << qint64(3600) << false;
    }
    void timeBounds()
    {
        QFETCH(qint64, endedSecondsAgo);
        QFETCH(double, delay);
        QFETCH(qint64, sinceSecondsAgo);
        QFETCH(bool, offered);
        const QDateTime since = sinceSecondsAgo ? fixedNow().addSecs(-sinceSecondsAgo) : QDateTime();
        const auto found = MomentDiscovery::discover({meeting("uid", std::chrono::seconds(endedSecondsAgo))},
                                                     profilesOf(samplePeople()), fixedNow(), since, {}, delay);
        QCOMPARE(found.size(), offered ? 1 : 0);
    }

    void matching()
    {
        QList<Person> people = samplePeople();
        // A company card shares Bob's address: it never counts.
        Person company = personWithEmail("acme", "", "", {"bob@example.org"});
        company.organization = QStringLiteral("Acme");
        // Two contacts with one address: nobody, even though the name picks one.
        people << company << personWithEmail("cy1", "Cy", "One", {"shared@x"})
               << personWithEmail("cy2", "Cy", "Two", {"shared@x"});
        const QList<Profile> profiles = profilesOf(people);
        QCOMPARE(MomentMatcher::match(guest("bob@example.org"), profiles, {}), QStringLiteral("bob"));
        QCOMPARE(MomentMatcher::match(guest("shared@x", "Cy One"), profiles, {}), std::nullopt);
        QCOMPARE(MomentMatcher::match(guest("", "Acme"), profiles, {}), std::nullopt);
        QCOMPARE(MomentMatcher::match(guest("alias@x"), profiles, {{"alias@x", "ada"}}), QStringLiteral("ada"));
        QCOMPARE(MomentMatcher::match(guest("alias@x"), profiles, {{"alias@x", "acme"}}), std::nullopt);
    }

    void nameKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("spaces and case") << "  Ada   LOVELACE \n" << "ada lovelace";
        QTest::newRow("diacritics kept") << QStringLiteral("Zo\u00eb") << QStringLiteral("zo\u00eb");
        QTest::newRow("full width") << QStringLiteral("\uff21da") << "ada";
        QTest::newRow("only white space") << " \t " << "";
    }
    void nameKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(MomentMatcher::nameKey(name), key);
    }

    void mergingKeepsTheStrongerFacts()
    {
        const QList<CalendarAttendee> merged = MomentMatcher::mergedAttendees(
            {guest(ada, "", false, Kind::resource), CalendarAttendee{"mailto:ADA@example.org", "Ada", true, true, Kind::group},
             guest("", "Ada", false, Kind::person)});
        QCOMPARE(merged.size(), 1);
        QCOMPARE(merged.first().email, ada);
        QCOMPARE(merged.first().name, QStringLiteral("Ada"));
        QVERIFY(merged.first().isSelf);
        QVERIFY(merged.first().declined);
        QCOMPARE(merged.first().kind, Kind::person);
    }

    void oneCandidatePerOccurrenceNewestFirst()
    {
        CalendarEventSnapshot early = meeting("b", 3h);
        CalendarEventSnapshot late = meeting("z", 2h);
        CalendarEventSnapshot sameEndA = meeting("c", 3h);
        CalendarEventSnapshot duplicate = meeting("z", 2h);
        duplicate.title = QStringLiteral("Second copy");
        const auto found = MomentDiscovery::discover({early, late, sameEndA, duplicate}, profilesOf(samplePeople()),
                                                     fixedNow(), QDateTime(), {}, 0);
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].eventTitle, QStringLiteral("Coffee")); // the first copy of "z" wins
        QCOMPARE(found[0].endDate, late.end);
        QCOMPARE(found[1].endDate, found[2].endDate);
        QVERIFY(found[1].id < found[2].id);
    }
};

QTEST_GUILESS_MAIN(TestMomentDiscovery)
#include "tst_MomentDiscovery.moc"
