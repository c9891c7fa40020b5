#pragma once

// Following the sources of one kind (address books, calendars) in the Evolution Data Server's
// source registry, as both EDS gateways do. Main thread.

#include "PalloPlatform/Glib/GAsync.h"

#include <QByteArray>

#include <libedataserver/libedataserver.h>

#include <chrono>
#include <functional>

// Reports the registry's changes to the sources that carry one extension
// (E_SOURCE_EXTENSION_ADDRESS_BOOK, …): `appeared` when one is added or enabled (the handler
// checks whether it is enabled now), `gone` when one is removed or disabled, `changed` when one's
// settings change. A handler left empty is not called. The handlers run inside GLib's signal
// emission: they must not throw. Reports end with stop() or the watch's destruction; it holds
// the registry until then. Not copyable: its address is the signals' user data.
class EdsSourceWatch {
public:
    using Handler = std::function<void(ESource *source)>;
    struct Handlers {
        Handler appeared;
        Handler gone;
        Handler changed;
    };

    EdsSourceWatch() = default;
    EdsSourceWatch(const EdsSourceWatch &) = delete;
    EdsSourceWatch &operator=(const EdsSourceWatch &) = delete;
    ~EdsSourceWatch() { stop(); }

    // Follows `registry` in place of any registry followed before.
    void start(GRef<ESourceRegistry> registry, const char *extension, Handlers handlers);
    void stop();

    // The wait before the next attempt at a source that failed to open: `first` after the first
    // failure (`current` zero), then twice the last wait, at most `most`.
    static std::chrono::milliseconds nextRetryDelay(std::chrono::milliseconds current,
                                                    std::chrono::milliseconds first,
                                                    std::chrono::milliseconds most);

private:
    static void onAppeared(ESourceRegistry *, ESource *source, gpointer data);
    static void onGone(ESourceRegistry *, ESource *source, gpointer data);
    static void onChanged(ESourceRegistry *, ESource *source, gpointer data);
    void report(const Handler &handler, ESource *source) const;

    GRef<ESourceRegistry> m_registry;
    QByteArray m_extension;
    Handlers m_handlers;
};
