#include "PalloCore/Moments/InMemoryCalendarRepository.h"

#include "MomentFixture.h"

#include <QTest>

// The in-memory calendar answers what it holds: the asked calendars' events that meet the range.
class TestInMemoryCalendarRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void range_data()
    {
        QTest::addColumn<qint64>("startOffset"); // seconds from `from`
        QTest::addColumn<qint64>("endOffset");
        QTest::addColumn<bool>("returned");
        // The range is one hour long.
        QTest::newRow("ends at from") << qint64(-600) << qint64(0) << true;
        QTest::newRow("starts at to") << qint64(3600) << qint64(4000) << true;
        QTest::newRow("ends a second before from") << qint64(-600) << qint64(-1) << false;
        QTest::newRow("starts a second after to") << qint64(3601) << qint64(4000) << false;
        QTest::newRow("spans the range") << qint64(-600) << qint64(4000) << true;
    }
    void range()
    {
        QFETCH(qint64, startOffset);
        QFETCH(qint64, endOffset);
        QFETCH(bool, returned);
        const QDateTime from = fixedNow();
        CalendarEventSnapshot event = meeting("uid");
        event.start = from.addSecs(startOffset);
        event.end = from.addSecs(endOffset);
        CalendarEventSnapshot other = event;
        other.calendarID = QStringLiteral("home");
        InMemoryCalendarRepository calendar(CalendarAccess::notDetermined, {}, {event, other});
        const auto found = syncWait(calendar.events(from, from.addSecs(3600), {"work"}));
        QCOMPARE(found.size(), returned ? 1 : 0);
        QVERIFY(syncWait(calendar.events(from, from.addSecs(3600), {})).isEmpty());
    }

    void accessAndFailures()
    {
        InMemoryCalendarRepository calendar(CalendarAccess::denied, {{"work", "Work"}}, {meeting("uid")});
        calendar.setUnavailable(true);
        QCOMPARE(syncWait(calendar.authorizationStatus()), CalendarAccess::denied);
        QVERIFY_THROWS_EXCEPTION(CalendarReadError, syncWait(calendar.calendars()));
        QVERIFY_THROWS_EXCEPTION(CalendarReadError,
                                 syncWait(calendar.events(fixedNow().addDays(-2), fixedNow(), {"work"})));
        QCOMPARE(syncWait(calendar.requestAccess()), CalendarAccess::fullAccess);
        QCOMPARE(syncWait(calendar.authorizationStatus()), CalendarAccess::fullAccess);
        calendar.setUnavailable(false);
        QCOMPARE(syncWait(calendar.calendars()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestInMemoryCalendarRepository)
#include "tst_InMemoryCalendarRepository.moc"
