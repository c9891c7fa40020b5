/*
 * Implements the lock as a queue of suspended coroutines in a core that the lock, its guards, its
 * awaiters and the queued resumptions share, so the core outlives the lock while one of them
 * remains. An acquire either sets `held` at once or appends a waiter; a release passes ownership
 * to the front waiter or clears `held`. There is no mutex, so all of it must run on one thread.
 */
#include "PalloCore/Contacts/FifoLock.h"

#include <QCoreApplication>
#include <QMetaObject>

LockAbandonedError::LockAbandonedError(QString message) : UserFacingError(std::move(message)) {}

namespace detail {

void FifoLockCore::release(const std::shared_ptr<FifoLockCore> &core)
{
    if (core->closed) {
        return;
    }
    // With A holding and B and C queued, A's release hands over to B and B's to C, with `held`
    // true throughout; C's release finds the queue empty and clears it.
    if (core->waiters.empty()) {
        core->held = false;
        return;
    }
    // The lock passes to the first waiter: `held` stays true until that waiter releases.
    std::shared_ptr<FifoLockWaiter> next = std::move(core->waiters.front());
    core->waiters.pop_front();
    resumeLater(core, std::move(next));
}

void FifoLockCore::resumeLater(const std::shared_ptr<FifoLockCore> &core,
                               std::shared_ptr<FifoLockWaiter> waiter)
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT_X(app, "FifoLock", "needs a QCoreApplication to resume waiters");
    // Queued, so the code that releases finishes its own step before the waiter runs. The captured
    // `core` keeps `closed` and `closedMessage` readable after the lock is gone.
    QMetaObject::invokeMethod(
        app,
        [core, waiter = std::move(waiter)] {
            // A hand-over that arrives after the lock was destroyed is a failure too.
            if (core->closed && !waiter->error) {
                // This waiter had left the queue before the destructor ran, so failWaiters() could
                // not mark it. An error set earlier keeps its own message.
                waiter->error = std::make_exception_ptr(LockAbandonedError(core->closedMessage));
            }
            waiter->handle.resume();
        },
        Qt::QueuedConnection);
}

} // namespace detail

FifoLock::Guard &FifoLock::Guard::operator=(Guard &&other) noexcept
{
    // Without this test a self-move would release the lock.
    if (this != &other) {
        release();
        m_core = std::move(other.m_core);
    }
    return *this;
}

void FifoLock::Guard::release()
{
    // Moving m_core out empties it first, so a second release() or the destructor finds nothing to
    // do.
    if (std::shared_ptr<detail::FifoLockCore> core = std::move(m_core)) {
        detail::FifoLockCore::release(core);
    }
}

bool FifoLock::Acquire::await_ready()
{
    if (m_core->held) {
        return false;
    }
    // Taken here, without suspending; await_suspend() is then skipped and m_waiter stays null.
    m_core->held = true;
    return true;
}

void FifoLock::Acquire::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter = std::make_shared<detail::FifoLockWaiter>();
    m_waiter->handle = handle;
    // The queue and this awaiter share the waiter, so an error stored through the queue is what
    // await_resume() reads.
    m_core->waiters.push_back(m_waiter);
}

FifoLock::Guard FifoLock::Acquire::await_resume()
{
    if (m_waiter && m_waiter->error) {
        std::rethrow_exception(m_waiter->error);
    }
    // `held` is already true on both routes, set by await_ready() or kept by the hand-over, so the
    // guard just takes on the duty to release.
    return Guard(m_core);
}

std::optional<FifoLock::Guard> FifoLock::tryAcquire()
{
    if (m_core->held) {
        return std::nullopt;
    }
    m_core->held = true;
    return Guard(m_core);
}

FifoLock::FifoLock(QString closedMessage) : m_core(std::make_shared<detail::FifoLockCore>())
{
    m_core->closedMessage = std::move(closedMessage);
}

FifoLock::~FifoLock()
{
    failWaiters(m_core->closedMessage);
    // From here a surviving guard's release does nothing, and hand-overs still in the event queue
    // turn into errors.
    m_core->closed = true;
}

void FifoLock::failWaiters(const QString &message)
{
    std::deque<std::shared_ptr<detail::FifoLockWaiter>> waiters;
    // Takes the whole queue but leaves `held` alone, so the current holder still releases
    // normally.
    waiters.swap(m_core->waiters);
    for (std::shared_ptr<detail::FifoLockWaiter> &waiter : waiters) {
        waiter->error = std::make_exception_ptr(LockAbandonedError(message));
        detail::FifoLockCore::resumeLater(m_core, std::move(waiter));
    }
}
