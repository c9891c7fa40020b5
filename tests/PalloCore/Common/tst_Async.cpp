/*
 * Checks that work handed to a thread pool comes back to the awaiting thread with its value or its
 * error, and that the failure of a detached task reaches a callback only while its context object
 * lives. The tests start coroutines and drive them in one of two ways: syncWait gives the result
 * or rethrows, while spawn returns at once and the test then turns the event loop until the
 * outcome shows.
 */
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"

#include "SyncWait.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <stdexcept>

namespace {
// Awaits an empty job before throwing, so the error leaves a coroutine that has been resumed, not
// one still in its first synchronous stretch.
QCoro::Task<int> failingAfterAwait()
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    co_await runOn(&pool, [] {});
    throw PalloError::timedOut();
}
} // namespace

class TestAsync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runOnWorksOnThePoolAndResumesOnTheCaller()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QThread *main = QThread::currentThread();
        // The lambda captures nothing and takes its inputs as parameters: parameters are copied
        // into the coroutine frame, while captures stay in the lambda object and dangle if it dies
        // first.
        auto task = [](QThreadPool *pool, QThread *main) -> QCoro::Task<int> {
            QThread *worker = nullptr;
            const int value = co_await runOn(pool, [&worker] {
                worker = QThread::currentThread();
                return 42;
            });
            // QCOMPARE and QVERIFY leave a function with a plain return by default, which a
            // coroutine may not contain, so failures in here are thrown and surface through
            // syncWait.
            if (worker == main || worker == nullptr) {
                throw std::runtime_error("work ran on the calling thread");
            }
            if (QThread::currentThread() != main) {
                throw std::runtime_error("resumed on the worker");
            }
            co_return value;
        };
        QCOMPARE(syncWait(task(&pool, main)), 42);
    }

    void runOnRethrowsTheOriginalError_data()
    {
        QTest::addColumn<bool>("voidResult");
        QTest::newRow("value") << false;
        QTest::newRow("void") << true;
    }

    void runOnRethrowsTheOriginalError()
    {
        QFETCH(bool, voidResult);
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        const PalloError expected = PalloError::network(429, QStringLiteral("Slow down"));
        auto task = [](QThreadPool *pool, bool voidResult, PalloError error) -> QCoro::Task<void> {
            if (voidResult) {
                co_await runOn(pool, [error] { throw error; });
            } else {
                // The return type must be spelled out. A body that only throws deduces void, and
                // this branch would then test the same path as the one above.
                co_await runOn(pool, [error]() -> QString { throw error; });
            }
        };
        try {
            syncWait(task(&pool, voidResult, expected));
            QFAIL("no error reached the awaiter");
        } catch (const PalloError &error) {
            QCOMPARE(error, expected);
            QCOMPARE(error.message(), QStringLiteral("Slow down"));
        }
    }

    void runOnMovesResultsThatCannotBeCopied()
    {
        QThreadPool pool;
        auto task = [](QThreadPool *pool) -> QCoro::Task<int> {
            auto pointer = co_await runOn(pool, [] { return std::make_unique<int>(7); });
            co_return *pointer;
        };
        QCOMPARE(syncWait(task(&pool)), 7);
    }

    void syncWaitRethrowsAfterSuspending()
    {
        QVERIFY_THROWS_EXCEPTION(PalloError, syncWait(failingAfterAwait()));
    }

    void spawnReportsWhatTheTaskThrew_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("PalloError") << 0 << QStringLiteral("Contacts took too long to respond.");
        QTest::newRow("std::exception") << 1 << QStringLiteral("disk on fire");
        QTest::newRow("anything else") << 2 << QStringLiteral("An unexpected error occurred.");
    }

    void spawnReportsWhatTheTaskThrew()
    {
        QFETCH(int, what);
        QFETCH(QString, message);
        QThreadPool pool;
        QObject context;
        QStringList reports;
        auto task = [](QThreadPool *pool, int what) -> QCoro::Task<void> {
            co_await runOn(pool, [] {});
            if (what == 0) {
                throw PalloError::timedOut();
            }
            if (what == 1) {
                throw std::runtime_error("disk on fire");
            }
            // An int does not derive from std::exception, so neither typed handler can take it and
            // the general text is expected.
            throw 17;
        };
        spawn(task(&pool, what), &context, [&reports](const QString &text) { reports << text; });
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(reports.first(), message);
    }

    void spawnDropsTheReportWhenItsContextIsGone()
    {
        QThreadPool pool;
        auto context = std::make_unique<QObject>();
        int reports = 0;
        bool finished = false;
        auto task = [](QThreadPool *pool, bool *finished) -> QCoro::Task<void> {
            co_await runOn(pool, [] {});
            *finished = true;
            throw PalloError::storeCorrupt();
        };
        spawn(task(&pool, &finished), context.get(), [&reports](const QString &) { ++reports; });
        // The coroutine resumes on this thread, which has not turned its event loop since spawn,
        // so the context is gone before the task can throw.
        context.reset();
        QTRY_VERIFY(finished);
        // The flag is set just before the throw, so one more turn of the loop lets a report that
        // was still queued arrive and be counted.
        QCoreApplication::processEvents();
        QCOMPARE(reports, 0);
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_Async.moc"
