#pragma once

// Awaiting GLib/GIO asynchronous calls from QCoro coroutines on the main thread.
//
// Contract: GLib objects live on the main thread and the main thread runs GLib's main context
// (Qt's default event dispatcher on Linux). Only `*_async`-style calls are awaited: the call is
// started with a GCancellable, a callback and user data; the coroutine resumes from the Qt event
// loop, never inside the C callback, so no exception ever crosses C code.

#include <QtGlobal>

#include <gio/gio.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

// Owns one reference to a GObject (or GObject-derived) pointer.
template <typename T> class GRef {
public:
    GRef() = default;
    // Adopts a reference the caller already owns.
    static GRef adopt(T *object)
    {
        GRef ref;
        ref.m_object = object;
        return ref;
    }
    // Takes a reference of its own.
    static GRef share(T *object)
    {
        if (object) {
            g_object_ref(object);
        }
        return adopt(object);
    }
    GRef(const GRef &other) : m_object(other.m_object)
    {
        if (m_object) {
            g_object_ref(m_object);
        }
    }
    GRef(GRef &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GRef &operator=(GRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRef()
    {
        if (m_object) {
            g_object_unref(m_object);
        }
    }
    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    T *release() { return std::exchange(m_object, nullptr); }

private:
    T *m_object = nullptr;
};

// Owns a GError.
struct GErrorDeleter {
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// What an awaited call ended with: the source object and result to pass to the matching
// `*_finish` function, or `timedOut` when the time limit passed first (the call was cancelled).
struct GAsyncOutcome {
    GRef<GObject> source;
    GRef<GAsyncResult> result;
    bool timedOut = false;
};

// Starts the call: it must pass the cancellable, callback and user data to one GIO async function.
using GAsyncStarter = std::function<void(GCancellable *, GAsyncReadyCallback, gpointer)>;

class GAsyncAwaiter {
public:
    GAsyncAwaiter(GAsyncStarter start, std::chrono::milliseconds limit);
    GAsyncAwaiter(GAsyncAwaiter &&) = default;
    GAsyncAwaiter(const GAsyncAwaiter &) = delete;
    GAsyncAwaiter &operator=(const GAsyncAwaiter &) = delete;
    // Cancels a call still running when the awaiting frame goes away.
    ~GAsyncAwaiter();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting);
    GAsyncOutcome await_resume();

    struct State;

private:
    GAsyncStarter m_start;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<State> m_state;
};

// co_await gAsync([&](GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
//     e_book_client_add_contact(client, contact, E_BOOK_OPERATION_FLAG_NONE, c, cb, data);
// });
// A zero limit means none. At the limit the call is cancelled and the awaiter resumes at once with
// `timedOut` set; the late callback is dropped.
[[nodiscard]] inline GAsyncAwaiter gAsync(GAsyncStarter start,
                                          std::chrono::milliseconds limit = std::chrono::milliseconds::zero())
{
    return GAsyncAwaiter(std::move(start), limit);
}

// Whether `error` says the D-Bus peer is out of reach: no bus, no such service (or it could not be
// started), it went away, or it does not serve the object, interface or method asked for.
bool isDBusPeerUnreachable(const GError *error);

// Throws a std::runtime_error carrying the GError's message when `error` is set.
void throwIfGError(GErrorPtr &error, const char *what);
