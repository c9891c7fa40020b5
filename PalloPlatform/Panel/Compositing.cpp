/*
 * Answers on xcb by asking the X server two things in turn, the atom of the compositing manager's
 * selection and then that selection's owner; each failed step counts as not composed.
 */
#include "PalloPlatform/Panel/Compositing.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Compositing {

bool drawsTranslucentWindows()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        return true;
    }
    if (platform != QLatin1String("xcb")) {
        return false;
    }
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    const char name[] = "_NET_WM_CM_S0";
    // The 1 asks only for an atom that already exists, so the query leaves nothing behind on the
    // server; XCB_ATOM_NONE then means that no client has named this selection yet.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool composed = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return composed;
}

} // namespace Compositing
