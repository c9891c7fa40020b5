#pragma once

#include "PalloCore/Contacts/FifoLock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// The object a gateway hands its calls to once it exists: a gateway that answers from the start
// while the libraries of the real one are loaded later (after the first paint). Calls made before
// wait, in their order, until attach() gives the object or fail() says it cannot be had. Main
// thread.
//
// A wait that is still pending when this goes ends with LockAbandonedError, never touching it.
template <typename T>
class DeferredTarget {
public:
    explicit DeferredTarget(QString abandonedMessage)
        : m_lock(std::move(abandonedMessage)), m_hold(*m_lock.tryAcquire())
    {
    }

    // The object every call goes to from now on; waiting calls go on to it. Once.
    void attach(std::shared_ptr<T> target)
    {
        m_target = std::move(target);
        m_hold.release();
    }
    // The object cannot be had (`reason` says why): waiting and later calls get none. Once.
    void fail(QString reason)
    {
        m_failure = std::move(reason);
        m_hold.release();
    }

    bool isPending() const { return !m_target && !m_failure; }
    const std::shared_ptr<T> &target() const { return m_target; }
    // Why the object cannot be had; nothing while pending or once attached.
    const std::optional<QString> &failure() const { return m_failure; }

    // The object once attached; null once failed.
    [[nodiscard]] QCoro::Task<std::shared_ptr<T>> wait()
    {
        if (isPending()) {
            FifoLock::Guard passed = co_await m_lock.acquire();
            // Resumed only while the lock (so this) exists: its destruction fails the wait instead.
        }
        // A copy: QCoro moves from what co_return names.
        std::shared_ptr<T> target = m_target;
        co_return target;
    }

private:
    FifoLock m_lock;
    FifoLock::Guard m_hold; // held until attached or failed
    std::shared_ptr<T> m_target;
    std::optional<QString> m_failure;
};
