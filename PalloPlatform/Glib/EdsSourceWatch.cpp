/*
 * Routes the registry's five source signals to three handlers, filtered by extension. start()
 * connects them with this object as user data, the static callbacks turn that pointer back into
 * the watch, and report() does the filtering.
 */
#include "PalloPlatform/Glib/EdsSourceWatch.h"

#include <algorithm>

void EdsSourceWatch::start(GRef<ESourceRegistry> registry, const char *extension, Handlers handlers)
{
    // Drops the old connections first, so a restart never reports one change twice.
    stop();
    m_registry = std::move(registry);
    m_extension = QByteArray(extension);
    m_handlers = std::move(handlers);
    if (!m_registry) {
        return;
    }
    ESourceRegistry *raw = m_registry.get();
    g_signal_connect(raw, "source-added", G_CALLBACK(onAppeared), this);
    g_signal_connect(raw, "source-enabled", G_CALLBACK(onAppeared), this);
    g_signal_connect(raw, "source-removed", G_CALLBACK(onGone), this);
    g_signal_connect(raw, "source-disabled", G_CALLBACK(onGone), this);
    g_signal_connect(raw, "source-changed", G_CALLBACK(onChanged), this);
}

void EdsSourceWatch::stop()
{
    if (m_registry) {
        // Disconnects while the reference is still held: the registry may live on elsewhere and
        // would go on calling this address.
        g_signal_handlers_disconnect_by_data(m_registry.get(), this);
    }
    m_registry = {};
    m_handlers = {};
}

std::chrono::milliseconds EdsSourceWatch::nextRetryDelay(std::chrono::milliseconds current,
                                                         std::chrono::milliseconds first,
                                                         std::chrono::milliseconds most)
{
    // With first 1 s and most 5 s, the waits from zero are 1, 2, 4, 5 and 5 s.
    return current.count() == 0 ? first : std::min(current * 2, most);
}

void EdsSourceWatch::report(const Handler &handler, ESource *source) const
{
    // An empty handler is skipped before the source is even looked at.
    if (handler && e_source_has_extension(source, m_extension.constData())) {
        // A copy: the handler may stop this watch, which drops the handlers.
        const Handler call = handler;
        call(source);
    }
}

void EdsSourceWatch::onAppeared(ESourceRegistry *, ESource *source, gpointer data)
{
    auto *watch = static_cast<EdsSourceWatch *>(data);
    watch->report(watch->m_handlers.appeared, source);
}

void EdsSourceWatch::onGone(ESourceRegistry *, ESource *source, gpointer data)
{
    auto *watch = static_cast<EdsSourceWatch *>(data);
    watch->report(watch->m_handlers.gone, source);
}

void EdsSourceWatch::onChanged(ESourceRegistry *, ESource *source, gpointer data)
{
    auto *watch = static_cast<EdsSourceWatch *>(data);
    watch->report(watch->m_handlers.changed, source);
}
