#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

class QScreen;
class QWindow;

namespace PanelPlacement {

// The panel's height limit in logical pixels.
inline constexpr int maximumHeight = 640;

// Where a panel `width` wide is shown on a screen whose available area is `available`: height the
// smaller of 60 % of the available height and 640, centred, as the smallest rectangle with integral
// coordinates that contains the exact one.
QRect frame(const QRect &available, int width);

// The screen under the pointer, else the primary screen; nullptr when there is none.
QScreen *screenUnderPointer();

// The Qt platform to ask for when the user has not chosen one (`QT_QPA_PLATFORM` unset or empty):
// xcb first (X11, and XWayland in a Wayland session, where a panel can be placed and raised), then
// Wayland. Empty when the user's choice stands or no X display is set.
QByteArray preferredPlatform(const QByteArray &userChoice, const QByteArray &x11Display);

} // namespace PanelPlacement

namespace WindowActivation {

// Raises `window` and asks for keyboard focus with the right to take it that `token` carries: an
// xdg-activation token on Wayland; on X11 a startup id ending in "_TIME<server time>" lets the
// window manager's focus-stealing prevention see that the user asked (sent as _NET_ACTIVE_WINDOW
// with that time). Without a token it is Qt's plain request. Main thread.
void activate(QWindow *window, const QString &token);

// The X server time in a startup id "…_TIME<n>"; 0 when it has none.
quint32 x11Time(const QString &token);

// From now on `window` counts as active only once the X server has given it the keyboard. Qt's
// xcb platform also takes a _NET_ACTIVE_WINDOW message that reaches one of its windows for that
// window being active, and it receives its own requests for focus (requestActivate(), sent to the
// root window it watches) back: the window then counts as active before the window manager has
// answered, and a focus-out still pending from just before (a global shortcut's key grab takes the
// keyboard from the window the user was in) takes that away again about 100 ms later, so that a
// window that hides when it loses focus hides while the window manager is still giving it the
// keyboard. Those messages are dropped for `window`; nothing changes elsewhere than on xcb.
// Main thread.
void followServerFocus(QWindow *window);

} // namespace WindowActivation
