#pragma once

#include "PalloCore/Common/PalloError.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// What a caller of withTimeLimit wants to hear about the work it stopped waiting for.
struct TimeLimitHooks {
    // Called once, on the awaiting thread, when the limit passes before the work ended.
    std::function<void()> onLimit;
    // Called once, on the thread the work ends on, when work that outlived its limit ends; its
    // outcome has been dropped. Must not assume that the caller still exists.
    std::function<void()> onLateEnd;
};

// Lets work awaited by withTimeLimit show that it is still making progress: each renew() starts
// the limit again from then, so the limit bounds the wait for the next step, not the whole work.
// Main thread (the awaiting thread); does nothing before the limit started or after it ended.
class TimeLimitRenewal {
public:
    void renew()
    {
        if (m_timer) {
            m_timer->start();
        }
    }

    // The timer of the limit it renews; withTimeLimit's own.
    void attach(QTimer *timer) { m_timer = timer; }

private:
    QPointer<QTimer> m_timer;
};

namespace detail {

// Shared by the awaiting frame and the detached driver of the work; whichever side ends first
// settles it, the other only reads it. Main-thread (awaiting-thread) state.
struct TimeLimitRaceBase {
    bool settled = false;
    bool timedOut = false;
    std::exception_ptr error;
    TimeLimitHooks hooks;
    // Set while the awaiting frame is suspended; the context lives in that frame.
    std::coroutine_handle<> waiter;
    QObject *context = nullptr;

    // Records the outcome and resumes the awaiting frame through its event loop, never inline:
    // the frame owns the timer whose signal may be the caller.
    void settle()
    {
        settled = true;
        if (!waiter) {
            return;
        }
        const std::coroutine_handle<> handle = std::exchange(waiter, nullptr);
        QObject *target = std::exchange(context, nullptr);
        QMetaObject::invokeMethod(
            target, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

template <typename T> struct TimeLimitRace : TimeLimitRaceBase {
    std::optional<T> value;
};

template <> struct TimeLimitRace<void> : TimeLimitRaceBase {
};

// Awaits the work to its end, whenever that is; holds only the shared race, never the caller.
template <typename T>
QCoro::Task<void> driveTimeLimited(QCoro::Task<T> work, std::shared_ptr<TimeLimitRace<T>> race)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
        } else {
            race->value.emplace(co_await std::move(work));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (race->timedOut) {
        if constexpr (!std::is_void_v<T>) {
            race->value.reset();
        }
        if (race->hooks.onLateEnd) {
            race->hooks.onLateEnd();
        }
        co_return;
    }
    race->error = error;
    race->settle();
}

struct TimeLimitAwaiter {
    std::shared_ptr<TimeLimitRaceBase> race;
    QObject *context;

    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept
    {
        race->waiter = handle;
        race->context = context;
    }
    void await_resume() const noexcept {}
};

} // namespace detail

// Awaits `work` for at most `limit`: ends with its value or its failure, or with
// PalloError::timedOut() as soon as the limit passes. Work that outlives the limit runs on,
// unobserved (there is no cancellation); its outcome is dropped and never reaches the caller,
// which may be gone by then. With `renewal`, the limit starts again at each renew(). Await on a
// thread with an event loop (the main thread).
template <typename T>
[[nodiscard]] QCoro::Task<T> withTimeLimit(QCoro::Task<T> work, std::chrono::milliseconds limit,
                                           TimeLimitHooks hooks = {},
                                           std::shared_ptr<TimeLimitRenewal> renewal = nullptr)
{
    auto race = std::make_shared<detail::TimeLimitRace<T>>();
    race->hooks = std::move(hooks);
    {
        // Discarding the driver's task detaches it: it runs to its end on its own.
        auto driver = detail::driveTimeLimited<T>(std::move(work), race);
        Q_UNUSED(driver);
    }
    if (!race->settled) {
        QObject context;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &context, [race] {
            if (race->settled) {
                return;
            }
            race->timedOut = true;
            if (race->hooks.onLimit) {
                race->hooks.onLimit();
            }
            race->settle();
        });
        timer.start(limit);
        if (renewal) {
            renewal->attach(&timer);
        }
        co_await detail::TimeLimitAwaiter{race, &context};
    }
    if (race->timedOut) {
        throw PalloError::timedOut();
    }
    if (race->error) {
        std::rethrow_exception(race->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*race->value);
    }
}
