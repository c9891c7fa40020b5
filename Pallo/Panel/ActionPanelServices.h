#pragma once

#include <QString>

#include <functional>
#include <optional>

class AIService;
class AppRouter;
class ProfileSyncEngine;
class ProfileViewModel;
class RecentsStore;
class SearchViewModel;
class StarredStore;
class TagCatalog;

// What the actions palette uses of its environment, handed over by the environment each time the
// palette appears (AppEnvironment::actionPanelServices()). The flags are the environment's state
// at that moment: the palette's entries are fixed when it appears. The environment owns every
// service named here and outlives the palette and the confirmations it leaves behind. Main thread.
struct ActionPanelServices {
    ProfileSyncEngine &sync;
    StarredStore &starred;
    RecentsStore &recents;
    TagCatalog &tags;
    AIService &ai;
    AppRouter &router;

    // The onboarding practice's demo environment: no diagnostics, no replaying the practice.
    bool isPracticeDemo = false;
    // What the shell answers: its windows (the onboarding and About windows), and quitting.
    bool opensWindows = false;
    bool quits = false;
    // Whether the desktop shows the tray item; without one the palette carries About and Quit.
    bool trayShown = false;

    // The person page's model of that contact, where a person's entries run.
    std::function<ProfileViewModel &(const QString &contactID)> profileModel;
    // The environment's search model, run again after the lists it shows changed.
    std::function<SearchViewModel &()> search;
    // Quick capture for a person (or none).
    std::function<void(const std::optional<QString> &personID)> startCapture;
    std::function<void()> openSettings;
    // Hides the panel and opens the onboarding window, or the About window.
    std::function<void()> openOnboarding;
    std::function<void()> openAbout;
    // The orderly quit.
    std::function<void()> quit;
    // Gives up on a data file that cannot be read and starts afresh where it is; empty unless
    // such a file is there when the palette appears.
    std::function<void()> startAfresh;
};
