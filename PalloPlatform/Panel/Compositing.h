#pragma once

// Whether the desktop composes windows, so that a window's transparent pixels show what lies
// beneath (a panel with rounded corners) instead of black. Main thread.
namespace Compositing {

// True on Wayland (every compositor composes) and on X11 while a compositing manager holds the
// screen's _NET_WM_CM_S0 selection; false elsewhere (no display, the offscreen platform, a bare X
// server or a window manager that does not compose).
bool drawsTranslucentWindows();

} // namespace Compositing
