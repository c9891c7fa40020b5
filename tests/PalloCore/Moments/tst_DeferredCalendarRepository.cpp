#include "PalloCore/Moments/DeferredCalendarRepository.h"

#include "PalloCore/Moments/InMemoryCalendarRepository.h"

#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QCoro::Task<void> readCalendars(DeferredCalendarRepository *repository, std::shared_ptr<QList<ObservedCalendar>> into,
                                std::shared_ptr<bool> done)
{
    *into = co_await repository->calendars();
    *done = true;
}

} // namespace

class TestDeferredCalendarRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callsWaitForTheRepositoryThenReachIt()
    {
        DeferredCalendarRepository deferred;
        const QList<ObservedCalendar> calendars{{QStringLiteral("work"), QStringLiteral("Work")}};
        auto target = std::make_shared<InMemoryCalendarRepository>(CalendarAccess::fullAccess, calendars);
        target->setKnownOwnAddresses({QStringLiteral("me@example.org")});

        auto read = std::make_shared<QList<ObservedCalendar>>();
        auto done = std::make_shared<bool>(false);
        auto reading = readCalendars(&deferred, read, done);
        QCoreApplication::processEvents();
        QVERIFY(!*done);
        QCOMPARE(target->calendarsCalls(), 0);

        deferred.attach(target);
        QTRY_VERIFY(*done);
        QCOMPARE(*read, calendars);
        QCOMPARE(syncWait(deferred.authorizationStatus()), CalendarAccess::fullAccess);
        QCOMPARE(syncWait(deferred.knownOwnAddresses()), QStringList{QStringLiteral("me@example.org")});
        QSignalSpy changed(&deferred, &CalendarRepository::calendarsChanged);
        Q_EMIT target->calendarsChanged();
        QCOMPARE(changed.count(), 1);
    }

    // Calendars that cannot be had were never reached: no access known, reads fail, no address.
    void callsFailWhenTheRepositoryCannotBeMade()
    {
        DeferredCalendarRepository deferred;
        auto read = std::make_shared<QList<ObservedCalendar>>();
        auto done = std::make_shared<bool>(false);
        auto reading = readCalendars(&deferred, read, done);
        QCoreApplication::processEvents();
        deferred.fail(QStringLiteral("no such module"));
        QVERIFY_THROWS_EXCEPTION(CalendarReadError, syncWait(std::move(reading)));
        QVERIFY(!*done);
        QCOMPARE(syncWait(deferred.authorizationStatus()), CalendarAccess::notDetermined);
        QVERIFY(syncWait(deferred.knownOwnAddresses()).isEmpty());
        QVERIFY_THROWS_EXCEPTION(CalendarReadError, syncWait(deferred.events({}, {}, {})));
    }
};

QTEST_GUILESS_MAIN(TestDeferredCalendarRepository)
#include "tst_DeferredCalendarRepository.moc"
