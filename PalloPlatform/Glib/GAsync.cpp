/*
 * Bridges a callback-style GIO call to a suspended coroutine. await_suspend() arms the optional
 * time limit and starts the call; then either onReady() or the timer records the outcome and calls
 * resumeLater(), which queues the resumption on the Qt event loop. The awaiter and the pending C
 * callback share one State, so either may go first, and its two flags decide whether a late event
 * still counts.
 */
#include "PalloPlatform/Glib/GAsync.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <stdexcept>
#include <string>

struct GAsyncAwaiter::State {
    std::coroutine_handle<> awaiting;
    GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
    GAsyncOutcome outcome;
    bool finished = false;  // the awaiter has been resumed, or is about to be
    bool abandoned = false; // the awaiting frame is gone
    std::unique_ptr<QTimer> limitTimer;
    QObject guard; // queued resumptions die with the state

    void resumeLater()
    {
        // Set at once and not in the queued call, so that a callback or timeout arriving in
        // between cannot resume the coroutine a second time.
        finished = true;
        if (limitTimer) {
            limitTimer->stop();
        }
        QMetaObject::invokeMethod(
            &guard,
            [this] {
                // The frame may have been destroyed after this was queued. The handle is cleared
                // before resuming, since resuming can destroy the awaiter.
                if (!abandoned && awaiting) {
                    std::exchange(awaiting, nullptr).resume();
                }
            },
            Qt::QueuedConnection);
    }
};

namespace {
// The callback's user data: keeps the state alive until GLib reports back, even when the awaiting
// frame has gone away in the meantime.
void onReady(GObject *source, GAsyncResult *result, gpointer data)
{
    // The heap-allocated holder is this call's share of the state. It is freed here because GIO
    // invokes the callback once, also for a cancelled call.
    auto *holder = static_cast<std::shared_ptr<GAsyncAwaiter::State> *>(data);
    std::shared_ptr<GAsyncAwaiter::State> state = std::move(*holder);
    delete holder;
    if (state->finished || state->abandoned) {
        return; // timed out or abandoned: the late result is dropped
    }
    state->outcome.source = GRef<GObject>::share(source);
    state->outcome.result = GRef<GAsyncResult>::share(result);
    state->resumeLater();
}
} // namespace

GAsyncAwaiter::GAsyncAwaiter(GAsyncStarter start, std::chrono::milliseconds limit)
    : m_start(std::move(start)), m_limit(limit), m_state(std::make_shared<State>())
{
}

GAsyncAwaiter::~GAsyncAwaiter()
{
    // A moved-from awaiter has no state. An unfinished call is cancelled, and its callback will
    // still come, find abandoned set and drop the result.
    if (m_state && !m_state->finished) {
        m_state->abandoned = true;
        if (m_state->limitTimer) {
            m_state->limitTimer->stop();
        }
        g_cancellable_cancel(m_state->cancellable.get());
    }
    if (m_state) {
        m_state->abandoned = true;
    }
}

void GAsyncAwaiter::await_suspend(std::coroutine_handle<> awaiting)
{
    m_state->awaiting = awaiting;
    if (m_limit > std::chrono::milliseconds::zero()) {
        m_state->limitTimer = std::make_unique<QTimer>();
        m_state->limitTimer->setSingleShot(true);
        State *state = m_state.get();
        QObject::connect(m_state->limitTimer.get(), &QTimer::timeout, &m_state->guard, [state] {
            if (state->finished) {
                return;
            }
            // Resumes without waiting for the cancelled call to report back, so source and result
            // stay empty and must not be passed to a finish function.
            state->outcome.timedOut = true;
            g_cancellable_cancel(state->cancellable.get());
            state->resumeLater();
        });
        m_state->limitTimer->start(m_limit);
    }
    // Started last, when the handle and timer are in place for the callback to use.
    m_start(m_state->cancellable.get(), &onReady, new std::shared_ptr<State>(m_state));
}

GAsyncOutcome GAsyncAwaiter::await_resume() { return std::move(m_state->outcome); }

void throwIfGError(GErrorPtr &error, const char *what)
{
    if (error) {
        // With what "open" and the message "No such file" the text is "open: No such file". The
        // error stays owned by the caller.
        throw std::runtime_error(std::string(what) + ": " + error->message);
    }
}

bool isDBusPeerUnreachable(const GError *error)
{
    // Codes have meaning only within their domain: the same number from G_IO_ERROR says something
    // else.
    if (!error || error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    // Errors such as access denied come from a bus or peer that did answer, so they do not count
    // as unreachable.
    default:
        return false;
    }
}
