#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QString>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

// The failure of a wait for a FifoLock that was given up: its owner stopped or was destroyed.
class LockAbandonedError : public UserFacingError {
public:
    explicit LockAbandonedError(QString message);
};

namespace detail {
struct FifoLockWaiter {
    std::coroutine_handle<> handle;
    std::exception_ptr error;
};

struct FifoLockCore {
    bool held = false;
    bool closed = false;
    QString closedMessage;
    std::deque<std::shared_ptr<FifoLockWaiter>> waiters;

    static void release(const std::shared_ptr<FifoLockCore> &core);
    static void resumeLater(const std::shared_ptr<FifoLockCore> &core,
                            std::shared_ptr<FifoLockWaiter> waiter);
};
} // namespace detail

// A first-in-first-out lock for coroutines on the main thread (needs a QCoreApplication).
//
// `auto guard = co_await lock.acquire();` returns at once when the lock is free; otherwise the
// caller waits at the end of the queue. Releasing hands the lock straight to the first waiter
// (no newcomer can take it in between) and resumes that waiter through the event loop, never
// inline. The Guard releases on every path, exceptions included.
//
// failWaiters() and the destructor end every pending wait with LockAbandonedError, so nothing
// waits forever; a Guard that outlives its lock releases nothing.
class FifoLock {
public:
    // Holds the lock until it is destroyed or released. Move-only.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard &&other) noexcept : m_core(std::move(other.m_core)) {}
        Guard &operator=(Guard &&other) noexcept;
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }

        bool ownsLock() const { return m_core != nullptr; }
        // Releases now; later calls do nothing.
        void release();

    private:
        friend class FifoLock;
        explicit Guard(std::shared_ptr<detail::FifoLockCore> core) : m_core(std::move(core)) {}
        std::shared_ptr<detail::FifoLockCore> m_core;
    };

    class [[nodiscard]] Acquire {
    public:
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Guard await_resume();

    private:
        friend class FifoLock;
        explicit Acquire(std::shared_ptr<detail::FifoLockCore> core) : m_core(std::move(core)) {}
        std::shared_ptr<detail::FifoLockCore> m_core;
        std::shared_ptr<detail::FifoLockWaiter> m_waiter;
    };

    // `closedMessage` is the text of the error that the destructor gives pending waiters.
    explicit FifoLock(QString closedMessage = QStringLiteral("The operation was abandoned."));
    ~FifoLock();
    FifoLock(const FifoLock &) = delete;
    FifoLock &operator=(const FifoLock &) = delete;

    Acquire acquire() { return Acquire(m_core); }
    // The lock when it is free now; nothing while it is held.
    std::optional<Guard> tryAcquire();
    // Ends every pending wait with LockAbandonedError(message). The holder keeps the lock; the
    // lock stays usable.
    void failWaiters(const QString &message);

    bool isHeld() const { return m_core->held; }
    qsizetype waiterCount() const { return qsizetype(m_core->waiters.size()); }

private:
    std::shared_ptr<detail::FifoLockCore> m_core;
};
