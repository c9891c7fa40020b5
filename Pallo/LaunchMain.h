#pragma once

// The launch module pallo-launch.so: everything a launch does with Qt. The `pallo` executable
// links no Qt library and loads this module unless it handed its request to the running Pallo on
// its own.
//
// Settles --help, --version and a request for the running Pallo with QtCore alone, or loads the
// GUI module (GuiMain.h) and runs Pallo. `argc` and `argv` are main()'s. `noInstance` is true when
// the executable already asked the bus and nobody owned the name: the request is not offered again
// (a Pallo that starts meanwhile is met by the GUI start's claim of the name). Returns the process's
// exit status (a launch settled here ends the process itself).
extern "C" int palloLaunchMain(int *argc, char **argv, bool noInstance);

using PalloLaunchMain = decltype(&palloLaunchMain);
inline constexpr char palloLaunchMainSymbol[] = "palloLaunchMain";
