#pragma once

#include <QLatin1String>

// The windows besides the panel that a screen, the tray or the launch sequence asks the shell to
// open (AppEnvironment::openWindowAction), by id.
namespace WindowID {
// "Welcome to Pallo" with its practice.
inline constexpr QLatin1String onboarding{"onboarding"};
// The settings window on its About pane.
inline constexpr QLatin1String about{"about"};
} // namespace WindowID
