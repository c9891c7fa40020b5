#include "PalloPlatform/Panel/DisplaySync.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace DisplaySync {

void waitForServer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return;
    }
    // The server answers requests in order: its answer to this one comes after it has handled the
    // ones before (a lost connection answers nothing, at once).
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace DisplaySync
