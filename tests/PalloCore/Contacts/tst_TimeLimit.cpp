/*
 * Checks withTimeLimit by itself, then as GatedContactRepository applies it to its calls, and last
 * CallCancellation alone. Work is held at a Gate, so the test decides whether it ends before or
 * after its limit: limits of 20 or 30 ms are left to run out, those of 10 s are not meant to be
 * reached. At the limit the caller gets a timedOut error while the work stays suspended; once its
 * gate opens, the late end shows through the hooks or, for repository writes, through
 * contactsChanged.
 */
#include "PalloCore/Contacts/TimeLimit.h"

#include "ContactTestSupport.h"
#include "SyncWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The arguments are taken by value so that they live in the coroutine while it is suspended. The
// shared flag lets a test see the work end even when its value is dropped.
QCoro::Task<int> valueAfterGate(std::shared_ptr<Gate> gate, int value, std::shared_ptr<bool> ended)
{
    co_await gate->wait();
    *ended = true;
    co_return value;
}

QCoro::Task<int> failureAfterGate(std::shared_ptr<Gate> gate)
{
    co_await gate->wait();
    throw PalloError::notFound(QStringLiteral("X"));
}

QCoro::Task<void> voidAfterGate(std::shared_ptr<Gate> gate) { co_await gate->wait(); }

QCoro::Task<int> immediately(int value) { co_return value; }

// The outcome must hold an error: rethrowing a null exception pointer is undefined.
bool isTimedOut(const Outcome &outcome)
{
    try {
        std::rethrow_exception(outcome.error);
    } catch (const PalloError &error) {
        return error.kind() == PalloError::Case::timedOut;
    } catch (...) {
        return false;
    }
}

} // namespace

class TestTimeLimit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workThatEndsInTimeGivesItsOutcome()
    {
        QCOMPARE(syncWait(withTimeLimit(immediately(7), 10s)), 7);

        auto gate = std::make_shared<Gate>();
        auto ended = std::make_shared<bool>(false);
        auto task = withTimeLimit(valueAfterGate(gate, 42, ended), 10s);
        // The test is about to block in syncWait, so the opening is queued first and runs from the
        // event loop during the wait.
        QTimer::singleShot(0, [gate] { gate->open(); });
        QCOMPARE(syncWait(std::move(task)), 42);

        auto failingGate = std::make_shared<Gate>();
        auto failing = withTimeLimit(failureAfterGate(failingGate), 10s);
        QTimer::singleShot(0, [failingGate] { failingGate->open(); });
        try {
            syncWait(std::move(failing));
            QFAIL("the work's failure did not arrive");
        } catch (const PalloError &error) {
            // The work's own error comes through unchanged, not turned into a timeout.
            QCOMPARE(error, PalloError::notFound(QStringLiteral("X")));
        }
    }

    void theLimitIsReportedWhileTheWorkRunsOnAndItsLateResultIsDropped()
    {
        auto gate = std::make_shared<Gate>();
        auto ended = std::make_shared<bool>(false);
        int limitCalls = 0;
        int lateEnds = 0;
        TimeLimitHooks hooks;
        hooks.onLimit = [&limitCalls] { ++limitCalls; };
        hooks.onLateEnd = [&lateEnds] { ++lateEnds; };

        QElapsedTimer clock;
        clock.start();
        auto outcome = track(withTimeLimit(valueAfterGate(gate, 1, ended), 30ms, std::move(hooks)));
        QTRY_VERIFY(outcome->done);
        // The clock starts before the limit does, so a reading under 30 would mean that the limit
        // struck early.
        QVERIFY(clock.elapsed() >= 30);
        QVERIFY(isTimedOut(*outcome));
        QCOMPARE(limitCalls, 1);
        // The work has not ended: the caller was not held by it.
        QVERIFY(!*ended);
        // The coroutine is still suspended at the gate.
        QCOMPARE(gate->waiting(), 1);

        // Opening the gate resumes the work before open() returns, so the checks below need no
        // event loop.
        gate->open();
        QVERIFY(*ended);
        QCOMPARE(lateEnds, 1);
        QCOMPARE(limitCalls, 1);
    }

    void voidWorkIsLimitedToo()
    {
        auto gate = std::make_shared<Gate>();
        auto outcome = track(withTimeLimit(voidAfterGate(gate), 20ms));
        QTRY_VERIFY(outcome->done);
        QVERIFY(isTimedOut(*outcome));
        // Lets the held coroutine run to its end instead of leaving it suspended.
        gate->open();
    }

    void everyRepositoryCallIsLimitedAndItsWorkCancelled()
    {
        GatedContactRepository repository({makePerson(QStringLiteral("a"), QStringLiteral("Ann"))}, 30ms);
        QCOMPARE(repository.callTimeout(), 30ms);
        auto fetchGate = repository.holdFetches();
        auto fetch = track(repository.fetchPeople());
        auto imageGate = repository.holdImages();
        auto image = track(repository.imageData(QStringLiteral("a")));
        QTRY_VERIFY(fetch->done && image->done);
        QVERIFY(isTimedOut(*fetch));
        QVERIFY(isTimedOut(*image));
        // Calls are kept in the order they were started: the fetch is at 0, the image read at 1.
        QCOMPARE(repository.calls.size(), size_t(2));
        QVERIFY(repository.calls[0]->isCancelled());
        QVERIFY(repository.calls[1]->isCancelled());

        // Reads that end late announce nothing.
        QSignalSpy changed(&repository, &ContactRepository::contactsChanged);
        fetchGate->open();
        imageGate->open();
        QCOMPARE(changed.count(), 0);

        repository.clearHolds();
        QCOMPARE(syncWait(repository.fetchPeople()).size(), 1);
        // The newest call ended within its limit, so it was not cancelled.
        QVERIFY(!repository.calls.back()->isCancelled());
    }

    void aWriteThatEndsAfterItsLimitAnnouncesAChange_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("create") << QStringLiteral("create");
        QTest::newRow("update") << QStringLiteral("update");
        QTest::newRow("delete") << QStringLiteral("delete");
    }

    void aWriteThatEndsAfterItsLimitAnnouncesAChange()
    {
        QFETCH(QString, write);
        // The person "a" is there so that update and delete have a target; an empty draft will do,
        // as only the timing counts.
        GatedContactRepository repository({makePerson(QStringLiteral("a"), QStringLiteral("Ann"))}, 30ms);
        QSignalSpy changed(&repository, &ContactRepository::contactsChanged);
        auto gate = repository.holdWrites();
        std::shared_ptr<Outcome> outcome;
        if (write == QLatin1String("create")) {
            outcome = track(repository.create(ContactDraft()));
        } else if (write == QLatin1String("update")) {
            outcome = track(repository.update(QStringLiteral("a"), ContactDraft()));
        } else {
            outcome = track(repository.deleteContact(QStringLiteral("a")));
        }
        QTRY_VERIFY(outcome->done);
        QVERIFY(isTimedOut(*outcome));
        // At the limit nothing has been written yet, so there is no change to announce.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(repository.state().writesEnded, 0);

        gate->open();
        QCOMPARE(repository.state().writesEnded, 1);
        // The caller was told of a timeout, yet the write went through afterwards; the signal is
        // what makes that known. It comes once, and the write is not repeated.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(repository.state().writeCount, 1);
    }

    void destroyingTheRepositoryCancelsItsCallsInFlight()
    {
        auto repository = std::make_unique<GatedContactRepository>(QList<Person>{}, 10s);
        auto gate = repository->holdFetches();
        auto fetch = track(repository->fetchPeople());
        // A shared copy keeps the cancellation alive after the repository that lists it is gone.
        const std::shared_ptr<CallCancellation> call = repository->calls.front();
        bool cancelledSeen = false;
        call->onCancel([&cancelledSeen] { cancelledSeen = true; });
        QVERIFY(!call->isCancelled());

        // The limit of 10 s is far off, so the cancellation seen below comes from the destruction.
        repository.reset();
        QVERIFY(call->isCancelled());
        QVERIFY(cancelledSeen);
        // The work still ends on its own; its caller gets its answer.
        gate->open();
        // Cancelling does not turn the answer into an error: the fetch still succeeds.
        QTRY_VERIFY(fetch->succeeded());
    }

    void cancellationRunsLateRegisteredActionsAtOnce()
    {
        CallCancellation call;
        int runs = 0;
        call.onCancel([&runs] { ++runs; });
        call.cancel();
        // A second cancel runs nothing again, so the count stays at 1.
        call.cancel();
        QCOMPARE(runs, 1);
        call.onCancel([&runs] { ++runs; });
        // The late action ran on registration and the first one did not run again, which would
        // have made 3.
        QCOMPARE(runs, 2);
    }
};

QTEST_GUILESS_MAIN(TestTimeLimit)
#include "tst_TimeLimit.moc"
