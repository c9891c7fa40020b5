/*
 * Checks how a FIFO lock for coroutines grants, hands over and abandons its turns. Two helper
 * coroutines take the lock and can hold it at a Gate; track() starts them, and they run
 * synchronously until they have to wait, so the order of the track() calls is the order in the
 * queue. Opening the gate ends the holder inline, while waiters go on only when the event loop
 * runs, which is why they are checked with QTRY_VERIFY. holdLock() adds its name to the list once
 * it has the turn.
 */
#include "PalloCore/Contacts/FifoLock.h"

#include "ContactTestSupport.h"
#include "SyncWait.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Takes the lock, notes its turn, waits at `gate` while holding it (none: releases at once).
QCoro::Task<void> holdLock(FifoLock *lock, QStringList *order, QString name, std::shared_ptr<Gate> gate)
{
    // The guard lives in the coroutine frame, so the lock stays held across the wait at the gate
    // and is released when the coroutine ends.
    const FifoLock::Guard guard = co_await lock->acquire();
    order->append(name);
    if (gate) {
        co_await gate->wait();
    }
}

// Leaves by exception after the gate opens, so only the guard's destructor can release the lock.
QCoro::Task<void> throwWhileHolding(FifoLock *lock, std::shared_ptr<Gate> gate)
{
    const FifoLock::Guard guard = co_await lock->acquire();
    co_await gate->wait();
    throw std::runtime_error("edit failed");
}

} // namespace

class TestFifoLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freeLockIsTakenWithoutWaiting()
    {
        FifoLock lock;
        QStringList order;
        auto outcome = track(holdLock(&lock, &order, QStringLiteral("a"), nullptr));
        // Taken and released synchronously: no event loop turn needed.
        QVERIFY(outcome->succeeded());
        QCOMPARE(order, QStringList{QStringLiteral("a")});
        QVERIFY(!lock.isHeld());
    }

    void waitersAreServedInArrivalOrderThroughTheEventLoop()
    {
        FifoLock lock;
        QStringList order;
        auto gate = std::make_shared<Gate>();
        auto holder = track(holdLock(&lock, &order, QStringLiteral("holder"), gate));
        std::vector<std::shared_ptr<Outcome>> waiters;
        for (const char *name : {"w1", "w2", "w3", "w4"}) {
            waiters.push_back(track(holdLock(&lock, &order, QString::fromLatin1(name), nullptr)));
        }
        // The holder has its turn already and is not counted among the four.
        QCOMPARE(lock.waiterCount(), 4);
        QCOMPARE(order, QStringList{QStringLiteral("holder")});

        gate->open();
        QVERIFY(holder->succeeded());
        // The next waiter is resumed through the event loop, not inside the release.
        QCOMPARE(order.size(), 1);
        // The holder is done, yet the lock never became free: it passed straight to w1.
        QVERIFY(lock.isHeld());
        QTRY_VERIFY(waiters.back()->done);
        QCOMPARE(order, (QStringList{QStringLiteral("holder"), QStringLiteral("w1"), QStringLiteral("w2"),
                                     QStringLiteral("w3"), QStringLiteral("w4")}));
        QVERIFY(!lock.isHeld());
    }

    void releasedLockPassesToTheWaiterNotToANewcomer()
    {
        FifoLock lock;
        QStringList order;
        auto gate = std::make_shared<Gate>();
        auto holder = track(holdLock(&lock, &order, QStringLiteral("holder"), gate));
        auto waiter = track(holdLock(&lock, &order, QStringLiteral("waiter"), nullptr));
        gate->open();
        // The waiter has not run yet, but the lock is already its: a newcomer queues behind it.
        auto newcomer = track(holdLock(&lock, &order, QStringLiteral("newcomer"), nullptr));
        // If the lock had been free at that moment, the newcomer would have finished synchronously
        // inside track().
        QVERIFY(!newcomer->done);
        QTRY_VERIFY(newcomer->done);
        QCOMPARE(order, (QStringList{QStringLiteral("holder"), QStringLiteral("waiter"),
                                     QStringLiteral("newcomer")}));
    }

    void aHolderThatThrowsReleasesTheLock()
    {
        FifoLock lock;
        QStringList order;
        auto gate = std::make_shared<Gate>();
        // The failing task suspends at the gate with the lock, so `next` has to queue.
        auto failing = track(throwWhileHolding(&lock, gate));
        auto next = track(holdLock(&lock, &order, QStringLiteral("next"), nullptr));
        gate->open();
        // The exception reaches the outcome before open() returns, because the gate resumes
        // inline; `next` still needs the event loop.
        QVERIFY(failing->failedWith<std::runtime_error>());
        QTRY_VERIFY(next->succeeded());
        QCOMPARE(order, QStringList{QStringLiteral("next")});
        QVERIFY(!lock.isHeld());
    }

    void failWaitersEndsEveryWaitButLeavesTheHolder()
    {
        FifoLock lock;
        QStringList order;
        auto gate = std::make_shared<Gate>();
        auto holder = track(holdLock(&lock, &order, QStringLiteral("holder"), gate));
        auto first = track(holdLock(&lock, &order, QStringLiteral("first"), nullptr));
        auto second = track(holdLock(&lock, &order, QStringLiteral("second"), nullptr));

        lock.failWaiters(QStringLiteral("stopped"));
        // The count drops to zero at once; the tasks may end later, hence the QTRY_VERIFY.
        QCOMPARE(lock.waiterCount(), 0);
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->failedWith<LockAbandonedError>());
        QCOMPARE(second->message(), QStringLiteral("stopped"));
        QVERIFY(!holder->done);
        QVERIFY(lock.isHeld());

        gate->open();
        QVERIFY(holder->succeeded());
        QVERIFY(!lock.isHeld());
        // Still usable afterwards.
        auto later = track(holdLock(&lock, &order, QStringLiteral("later"), nullptr));
        QVERIFY(later->succeeded());
        // `first` and `second` never got a turn, so their names are missing.
        QCOMPARE(order, (QStringList{QStringLiteral("holder"), QStringLiteral("later")}));
    }

    void destroyingTheLockFailsWaitersAndOutlivesItsHolder()
    {
        // The text given here becomes the message of waits that end because the lock is destroyed.
        auto lock = std::make_unique<FifoLock>(QStringLiteral("gone"));
        QStringList order;
        auto gate = std::make_shared<Gate>();
        auto holder = track(holdLock(lock.get(), &order, QStringLiteral("holder"), gate));
        auto first = track(holdLock(lock.get(), &order, QStringLiteral("first"), nullptr));
        auto second = track(holdLock(lock.get(), &order, QStringLiteral("second"), nullptr));

        lock.reset();
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(first->message(), QStringLiteral("gone"));
        QCOMPARE(second->message(), QStringLiteral("gone"));
        // The holder's guard releases a lock that no longer exists: nothing happens.
        gate->open();
        QVERIFY(holder->succeeded());
        QCOMPARE(order, QStringList{QStringLiteral("holder")});
    }

    void aHandOverThatArrivesAfterTheLockIsGoneFails()
    {
        auto lock = std::make_unique<FifoLock>(QStringLiteral("gone"));
        QStringList order;
        auto gate = std::make_shared<Gate>();
        auto holder = track(holdLock(lock.get(), &order, QStringLiteral("holder"), gate));
        auto waiter = track(holdLock(lock.get(), &order, QStringLiteral("waiter"), nullptr));
        gate->open(); // hands the lock to the waiter, whose resumption is queued
        // The waiter was given the lock but has not run yet; it must fail rather than go on with a
        // destroyed lock, so its name is never added.
        lock.reset();
        QTRY_VERIFY(waiter->done);
        QCOMPARE(waiter->message(), QStringLiteral("gone"));
        QCOMPARE(order, QStringList{QStringLiteral("holder")});
    }

    void movedGuardReleasesOnce()
    {
        FifoLock lock;
        QStringList order;
        // The lock comes in as a parameter, which the coroutine frame copies; a capture would live
        // in the lambda object instead and could dangle.
        auto task = [](FifoLock *lock) -> QCoro::Task<void> {
            FifoLock::Guard first = co_await lock->acquire();
            FifoLock::Guard second = std::move(first);
            // A move empties the source, so just one of the guards may release.
            if (first.ownsLock() || !second.ownsLock()) {
                throw std::runtime_error("the guard did not move");
            }
            second.release();
            // The second call must do nothing, and so must both destructors at the end of the
            // scope.
            second.release();
        };
        syncWait(task(&lock));
        QVERIFY(!lock.isHeld());
        // A synchronous acquire shows that the extra releases left the lock usable.
        auto again = track(holdLock(&lock, &order, QStringLiteral("again"), nullptr));
        QVERIFY(again->succeeded());
    }
};

QTEST_GUILESS_MAIN(TestFifoLock)
#include "tst_FifoLock.moc"
