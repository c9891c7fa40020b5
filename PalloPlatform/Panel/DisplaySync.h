#pragma once

// Whether the display server has taken in what this process sent it. Main thread.
namespace DisplaySync {

// Returns once the display server has handled every request sent to it so far, a window's frame
// included: on X11 one round trip on the application's connection. Returns at once on other
// platforms (Wayland's frames are answered by the compositor's own callbacks).
void waitForServer();

} // namespace DisplaySync
