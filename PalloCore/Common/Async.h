#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

Q_DECLARE_LOGGING_CATEGORY(lcAsync)

// QCoro 0.8 trap: `co_return x;` where `x` is a non-const lvalue that is not a local of the
// coroutine (a member, `*pointer`, a reference) MOVES from `x` (its promise's forwarding
// return_value applies std::move). Return a copy instead: `co_return Records(m_records);`.

namespace detail {
template <typename R>
struct RunOnOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <>
struct RunOnOutcome<void> {
    std::exception_ptr error;
};
} // namespace detail

// Runs `f` on `pool` (a service's own one-thread pool) and resumes the awaiter on its own thread.
// Whatever `f` throws, PalloError included, reaches the awaiter as itself: it is caught on the
// worker and rethrown after resuming. `f` must not capture `this` of a main-thread object.
// The pool must outlive the call; QThreadPool's destructor waits for running work.
template <typename F, typename R = std::invoke_result_t<F>>
[[nodiscard]] QCoro::Task<R> runOn(QThreadPool *pool, F f)
{
    auto outcome = std::make_shared<detail::RunOnOutcome<R>>();
    // The future is a named local: g++ 12 mishandles temporaries that live across a co_await.
    QFuture<void> done = QtConcurrent::run(pool, [outcome, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
            } else {
                outcome->value.emplace(f());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await done;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*outcome->value);
    }
}

// Receives the message of a failure of a spawned task (a banner, or the log).
using ErrorSink = std::function<void(const QString &message)>;

// The text of the exception in flight, for reports: message() of any UserFacingError, what() of
// any other std::exception, unexpectedErrorText() otherwise. Call only inside a catch block.
QString currentExceptionMessage();
// What a report says of a failure that carries no text of its own (translatable).
QString unexpectedErrorText();

namespace detail {
void reportSpawnFailure(const QPointer<QObject> &context, bool hadContext, const ErrorSink &sink,
                        const QString &message);

template <typename T>
QCoro::Task<void> guardSpawned(QCoro::Task<T> task, QPointer<QObject> context, bool hadContext,
                               ErrorSink sink)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportSpawnFailure(context, hadContext, sink, currentExceptionMessage());
    }
}
} // namespace detail

// Starts a task nobody awaits. Every exception it ends with is caught and its message routed to
// `sink` (or to the log when no sink is given). When `context` is destroyed before the task fails,
// the report goes to the log only, never to a sink that may belong to the dead object.
template <typename T>
void spawn(QCoro::Task<T> task, QObject *context, ErrorSink sink = {})
{
    // The returned task is discarded on purpose: a QCoro task runs to its end without an owner.
    auto guarded = detail::guardSpawned(std::move(task), QPointer<QObject>(context), context != nullptr,
                                        std::move(sink));
    Q_UNUSED(guarded);
}

// Awaits `work` inside a coroutine that goes on after a failure: an exception of `work` is caught
// and its message given to `sink` (which must itself cope with whatever died meanwhile), and the
// result is nothing. After it returns, `this` of the caller may be gone: check its guard before
// restoring its own state.
template <typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> reported(QCoro::Task<T> work, ErrorSink sink)
{
    try {
        co_return co_await std::move(work);
    } catch (...) {
        sink(currentExceptionMessage());
    }
    co_return std::nullopt;
}

// The same for work without a result: whether it succeeded.
[[nodiscard]] QCoro::Task<bool> reported(QCoro::Task<void> work, ErrorSink sink);
