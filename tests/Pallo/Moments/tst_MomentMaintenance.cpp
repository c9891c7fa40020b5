/*
 * Tests when the Moments upkeep schedules a refresh and when its tick expires moments. Triggers
 * such as start, refreshNow, calendar changes and settings changes are gathered during a short
 * delay and lead to one refresh; tick adds another when enough time has passed. An Upkeep holds
 * the service fixture and a separate millisecond clock that the tests move by hand, and settle
 * lets scheduled work finish between steps.
 */
#include "Pallo/Moments/MomentMaintenance.h"

#include "../../PalloCore/Moments/MomentFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The Moments upkeep over the in-memory calendar, with short delays and a hand-moved clock.
class TestMomentMaintenance : public QObject {
    Q_OBJECT

    struct Upkeep {
        MomentFixture f;
        bool active = true;
        qint64 clock = 1000000;
        // The lambdas read active and clock at each call, so a test changes them by plain
        // assignment. The clock counts milliseconds, so the 900 s interval is 900000 on it.
        MomentMaintenance upkeep{*f.service, f.settings, *f.sync, [this] { return active; },
                                 MomentMaintenance::Timing{20ms, 1h, 900s}, [this] { return clock; }};
        QSignalSpy refreshes{f.service.get(), &MomentService::isRefreshingChanged};

        // Waits for the scheduled refresh to run and end.
        void settle()
        {
            QCoreApplication::sendPostedEvents(); // triggers reach the upkeep on the next turn
            // The order matters: the refresh begins once the schedule has run out, so checking
            // isRefreshing first could pass before it had started.
            QTRY_VERIFY(!upkeep.isScheduled());
            QTRY_VERIFY(!f.service->isRefreshing());
        }
    };

private Q_SLOTS:
    void nothingBeforeStart()
    {
        Upkeep u;
        // Ignored before start; starting twice afterwards is harmless.
        u.upkeep.refreshNow();
        QVERIFY(!u.upkeep.isScheduled());
        u.upkeep.start();
        u.upkeep.start();
        QVERIFY(u.upkeep.isScheduled());
        u.settle();
        // Moments off: only the access and the calendar list are read.
        QCOMPARE(u.f.service->access(), CalendarAccess::fullAccess);
        QCOMPARE(u.refreshes.count(), 0);
        QVERIFY(!u.upkeep.lastRefresh());
    }

    void aBurstCostsOneRefresh()
    {
        Upkeep u;
        u.f.connectWork();
        u.upkeep.start();
        // Together with start, six requests fall within the 20 ms delay, yet the events are read
        // once.
        for (int i = 0; i < 5; ++i)
            u.upkeep.refreshNow();
        u.settle();
        QCOMPARE(u.f.calendar->eventsCalls(), 1);
        QCOMPARE(u.upkeep.lastRefresh(), u.clock);

        // Each trigger source leads to one more.
        Q_EMIT u.f.calendar->calendarsChanged();
        QTRY_VERIFY(u.upkeep.isScheduled());
        u.settle();
        // Two settings changed in a row share one refresh, so the total is 1 + 1 + 1 = 3.
        u.f.settings.setMomentDelayMinutes(5);
        u.f.settings.setCalendarIDs({"work", "home"});
        QTRY_VERIFY(u.upkeep.isScheduled());
        u.settle();
        QCOMPARE(u.f.calendar->eventsCalls(), 3);
    }

    void tick()
    {
        Upkeep u;
        u.f.calendar->setSnapshots({meeting("uid")});
        u.f.connectWork();
        u.f.refresh();
        QCOMPARE(u.f.service->pending().size(), 1);
        u.upkeep.start();
        u.settle();
        const qint64 refreshedAt = *u.upkeep.lastRefresh();

        // Off: no expiry, no refresh.
        u.f.settings.setMomentsEnabled(false);
        // Switching Moments off is itself a settings change that can schedule work, so it has to
        // settle before calendar reads are counted.
        u.settle();
        u.clock = refreshedAt + 900000;
        const int reads = u.f.calendar->calendarsCalls();
        u.upkeep.tick();
        QVERIFY(!u.upkeep.isScheduled());
        QCOMPARE(u.f.calendar->calendarsCalls(), reads);

        u.f.settings.setMomentsEnabled(true);
        u.settle();
        const qint64 last = *u.upkeep.lastRefresh();
        // One millisecond short of the interval nothing is scheduled; at exactly 900000 it is due.
        u.clock = last + 899999;
        u.upkeep.tick();
        QVERIFY(!u.upkeep.isScheduled());
        u.clock = last + 900000;
        // A refresh that is due while inactive is held back, not lost: the next tick after
        // activation schedules it.
        u.active = false;
        u.upkeep.tick();
        QVERIFY(!u.upkeep.isScheduled());
        u.active = true;
        u.upkeep.tick();
        QVERIFY(u.upkeep.isScheduled());
        u.settle();

        // The tick expires what lapsed.
        u.f.clockNow = u.f.service->pending().first().expiresAt;
        // Expiry follows the service's clock, not the upkeep's, and applies at the expiry instant
        // itself.
        u.upkeep.tick();
        QVERIFY(u.f.service->pending().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMomentMaintenance)
#include "tst_MomentMaintenance.moc"
