/*
 * A driver coroutine awaits the task, records its outcome in a state shared with the blocked
 * caller, then quits the caller's nested event loop. A task that ends without suspending needs no
 * loop.
 */
#pragma once

// Test helper: runs the event loop until a task ends, returns its value or rethrows its exception.
// (QCoro::waitFor never returns when the task throws.)

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace detail {
template <typename T>
struct SyncWaitState {
    // The optional lets T lack a default constructor; void gets a placeholder bool.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    // Turns null when the loop is destroyed, so a task ending after the timeout quits nothing.
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<void> syncWaitDriver(QCoro::Task<T> task, std::shared_ptr<SyncWaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) {
        state->loop->quit();
    }
}
} // namespace detail

template <typename T>
T syncWait(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    // Shared because the driver may still write to it after a timeout has thrown.
    auto state = std::make_shared<detail::SyncWaitState<T>>();
    auto driver = detail::syncWaitDriver(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limit, &loop, [&loop] { loop.exit(1); });
        // quit() gives 0, the timer 1; a task that ended by the time exec() returns still counts
        // as finished.
        if (!state->done && loop.exec() != 0 && !state->done) {
            throw std::runtime_error("syncWait: the task did not finish in time");
        }
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}
