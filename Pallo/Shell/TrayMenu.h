#pragma once

#include "Pallo/Theme/Palette.h"
#include "PalloPlatform/Tray/StatusTray.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The tray item's menu and icon, as pure functions of what they show.
namespace TrayMenu {

// What the menu reads; `hasEnvironment` false before launching built it.
struct State {
    bool hasEnvironment = false;
    std::optional<QString> pendingVersion; // an update waits
    std::optional<QString> hotkeyGlyphs;   // the panel's global shortcut, as shown
    bool aiEnabled = false;
    bool canOpenWindows = false; // the onboarding and About windows can be opened
};

// What the entries run (on the main thread).
struct Actions {
    std::function<void()> checkForUpdates; // the update entry and "Check for Updates…"
    std::function<void()> showPanel;
    std::function<void()> quickCapture;
    std::function<void()> openSettings;
    std::function<void()> replayPractice;
    std::function<void()> about;
    std::function<void()> quit;
};

// In order: "Pallo X is available…" and a separator while an update waits; "Show Pallo" (with the
// shortcut in brackets when one is set); "Quick Capture" while AI features are on; a separator;
// "Settings…", "Replay practice…", "Check for Updates…", "About Pallo"; a separator; "Quit Pallo".
// Entries that need what is not there yet (the environment, the windows) are shown disabled.
QList<TrayMenuEntry> entries(const State &state, const Actions &actions);

// The tray icon: a one-colour figure in the text colour of `scheme` (dark: light figure for a
// dark panel), 22 × 22 logical pixels at `devicePixelRatio`. With `dot`, a dot of diameter 5
// centred 14.5 from the left and 3.5 from the top, cut out of the figure with a clear ring 2 wide.
QImage icon(ColorScheme scheme, bool dot, qreal devicePixelRatio = 2.0);

} // namespace TrayMenu
