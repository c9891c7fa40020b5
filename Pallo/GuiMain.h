#pragma once

class QString;

// The GUI half of `pallo`: the module pallo-gui.so, which the launch module (LaunchMain.h) loads
// only to run Pallo itself, so that a launch handing its request to a running Pallo loads no GUI
// library.
//
// Runs Pallo on the display the launcher found: builds the GUI application, claims the single
// instance (or hands the request to a Pallo that started meanwhile), shows the panel, runs until
// quit. `argc` and `argv` are main()'s; `activationToken` is the launch's, read before any GUI
// start. Returns the process's exit status.
extern "C" int palloGuiMain(int *argc, char **argv, const QString *activationToken);

using PalloGuiMain = decltype(&palloGuiMain);
inline constexpr char palloGuiMainSymbol[] = "palloGuiMain";
