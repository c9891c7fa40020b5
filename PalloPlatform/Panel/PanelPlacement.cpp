/*
 * Computes where a panel goes and gets its window the keyboard focus. The placement functions are
 * plain calculations on their arguments, apart from the pointer lookup, and keep nothing.
 * Activation raises the window through Qt and, on xcb, follows with its own _NET_ACTIVE_WINDOW
 * request if the token carries a time. One application-wide event filter, created on the first
 * successful followServerFocus() call, holds back such messages for the windows registered with
 * it, so a window must be registered before its activation for the echoes to be dropped.
 */
#include "PalloPlatform/Panel/PanelPlacement.h"

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace PanelPlacement {

QRect frame(const QRect &available, int width)
{
    // For an area of 1920 × 1080 at the origin and width 701, the height is min(648, 640) = 640
    // and the left edge 609.5; rounding outwards gives x 609, right 1311 and a width of 702.
    const double height = std::min(0.6 * available.height(), double(maximumHeight));
    const double left = available.x() + available.width() / 2.0 - width / 2.0;
    const double top = available.y() + available.height() / 2.0 - height / 2.0;
    const int x = int(std::floor(left));
    const int y = int(std::floor(top));
    const int right = int(std::ceil(left + width));
    const int bottom = int(std::ceil(top + height));
    return QRect(x, y, right - x, bottom - y);
}

QScreen *screenUnderPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        return screen;
    }
    return QGuiApplication::primaryScreen();
}

QByteArray preferredPlatform(const QByteArray &userChoice, const QByteArray &x11Display)
{
    if (!userChoice.isEmpty() || x11Display.isEmpty()) {
        return {};
    }
    // Qt tries the names from left to right, so Wayland is used only if the xcb plugin cannot
    // start.
    return QByteArrayLiteral("xcb;wayland");
}

} // namespace PanelPlacement

namespace WindowActivation {

quint32 x11Time(const QString &token)
{
    static const QRegularExpression pattern(QStringLiteral("_TIME([0-9]+)$"));
    const auto match = pattern.match(token);
    if (!match.hasMatch()) {
        return 0;
    }
    bool ok = false;
    // Digits beyond 32 bits, such as 4294967296, make toUInt() fail and count as no time.
    const quint32 time = match.captured(1).toUInt(&ok);
    return ok ? time : 0;
}

namespace {
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The _NET_ACTIVE_WINDOW atom; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t activeWindowAtom(xcb_connection_t *connection)
{
    const char name[] = "_NET_ACTIVE_WINDOW";
    const auto cookie = xcb_intern_atom(connection, 0, sizeof name - 1, name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// Drops the _NET_ACTIVE_WINDOW messages addressed to the windows it follows before Qt sees them:
// only the window manager's focus-in makes those windows active. Lives as long as the application.
class ServerFocusFilter final : public QObject, public QAbstractNativeEventFilter {
public:
    ServerFocusFilter(xcb_atom_t activeWindow, QObject *parent)
        : QObject(parent), m_activeWindow(activeWindow)
    {
    }

    void follow(QWindow *window)
    {
        // A QPointer turns null when its window is destroyed; dropping those here keeps the list
        // from growing.
        m_windows.removeAll(nullptr);
        if (!m_windows.contains(window)) {
            m_windows.append(window);
        }
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events that came through SendEvent, as client messages do: 161 & 0x7f
        // is 33, XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto *request = static_cast<const xcb_client_message_event_t *>(message);
        if (request->type != m_activeWindow) {
            return false;
        }
        for (const QPointer<QWindow> &window : std::as_const(m_windows)) {
            // winId() would create a native window for a QWindow that has none, so handle() is
            // checked first.
            if (window && window->handle() && static_cast<xcb_window_t>(window->winId()) == request->window) {
                return true;
            }
        }
        return false;
    }

private:
    const xcb_atom_t m_activeWindow;
    QList<QPointer<QWindow>> m_windows;
};

// _NET_ACTIVE_WINDOW from an application (source 1) with the time of the user's request.
void sendActiveWindowRequest(QWindow *window, quint32 time)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        return;
    }
    const xcb_atom_t atom = activeWindowAtom(connection);
    if (atom == XCB_ATOM_NONE) {
        return;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = atom;
    event.data.data32[0] = 1; // an application's request
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_NONE;
    // The request goes to the root window with the substructure masks because the window manager
    // listens there, not on the window itself.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // xcb only queues the event; without the flush it could wait until some later request.
    xcb_flush(connection);
}
} // namespace

void activate(QWindow *window, const QString &token)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland") && !token.isEmpty()) {
        // Qt's Wayland window takes the token from here for its xdg-activation request.
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }
    window->raise();
    window->requestActivate();
    if (platform == QLatin1String("xcb")) {
        // A time of 0 skips the extra request and leaves only Qt's.
        if (const quint32 time = x11Time(token)) {
            sendActiveWindowRequest(window, time);
        }
    }
}

void followServerFocus(QWindow *window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        return;
    }
    static QPointer<ServerFocusFilter> filter;
    // The filter is a child of qApp, and the QPointer clears when it is deleted. If the atom
    // lookup fails it stays null, and the next call tries again.
    if (!filter) {
        const xcb_atom_t atom = activeWindowAtom(connection);
        if (atom == XCB_ATOM_NONE) {
            return;
        }
        filter = new ServerFocusFilter(atom, qApp);
        qApp->installNativeEventFilter(filter);
    }
    filter->follow(window);
}

} // namespace WindowActivation
