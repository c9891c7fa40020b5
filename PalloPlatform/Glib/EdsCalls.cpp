/*
 * Ties GIO calls to a caller's cancellation and keeps a repeated attempt down to one run at a
 * time. connectSourceRegistry() awaits gioCall() and turns each failure into an empty reference;
 * join() hands its callers the future that fly() finishes.
 */
#include "PalloPlatform/Glib/EdsCalls.h"

#include <QPromise>

namespace {
// Takes everything by value, since the coroutine can outlast the caller's arguments and the
// SingleFlight.
QCoro::Task<void> fly(std::function<QCoro::Task<void>()> attempt,
                      std::shared_ptr<std::optional<QFuture<void>>> running, QPromise<void> promise)
{
    try {
        co_await attempt();
    } catch (...) {
    }
    // Cleared before finishing, so that whoever is woken by the future can start a new attempt.
    running->reset();
    promise.finish();
}
} // namespace

QFuture<void> SingleFlight::join(const std::function<QCoro::Task<void>()> &attempt)
{
    if (*m_running)
        return **m_running;
    QPromise<void> promise;
    promise.start();
    const QFuture<void> done = promise.future();
    *m_running = done;
    // m_running is filled beforehand because the task starts at once: an attempt that ends without
    // suspending has already cleared it here.
    auto flying = fly(attempt, m_running, std::move(promise));
    Q_UNUSED(flying); // runs to its end on its own
    return done;
}

GAsyncAwaiter gioCall(std::shared_ptr<CallCancellation> call, GAsyncStarter start, std::chrono::milliseconds limit)
{
    return gAsync(
        [call = std::move(call), start = std::move(start)](GCancellable *cancellable, GAsyncReadyCallback ready,
                                                           gpointer data) {
            const GRef<GCancellable> own = GRef<GCancellable>::share(cancellable);
            call->onCancel([own] { g_cancellable_cancel(own.get()); });
            start(cancellable, ready, data);
        },
        limit);
}

QCoro::Task<GRef<ESourceRegistry>> connectSourceRegistry(std::shared_ptr<CallCancellation> call,
                                                         std::chrono::milliseconds limit)
{
    GRef<ESourceRegistry> registry;
    try {
        auto start = [](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
            e_source_registry_new(c, ready, data);
        };
        const GAsyncOutcome outcome = co_await gioCall(call, start, limit);
        if (!outcome.timedOut) {
            GError *raw = nullptr;
            registry = GRef<ESourceRegistry>::adopt(e_source_registry_new_finish(outcome.result.get(), &raw));
            GErrorPtr error(raw);
            if (error)
                registry = {};
        }
    } catch (...) {
        registry = {};
    }
    // Cancellation may come after the call has succeeded; the registry is dropped then too.
    if (call->isCancelled())
        registry = {};
    co_return registry;
}
