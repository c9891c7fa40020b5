#pragma once

#include "PalloPlatform/Links/LinkOpener.h"

#include <QString>
#include <QUrl>

#include <functional>

class AIService;
class AppRouter;
class PhotoStore;
class ProfileSyncEngine;
class RecentsStore;
class SettingsStore;
class StarredStore;
class TagCatalog;

// What the person page uses of its environment, handed to its model by the environment
// (AppEnvironment::profileModel()). The environment owns every service named here and outlives the
// page's models. Main thread.
struct ProfileServices {
    ProfileSyncEngine &sync;
    PhotoStore &photos;
    StarredStore &starred;
    TagCatalog &tags;
    SettingsStore &settings;
    AIService &ai;
    AppRouter &router;
    RecentsStore &recents;
    // Hands a link to the desktop (or where the environment sends links instead) and says whether
    // it opened.
    std::function<LinkOpener::Result(const QUrl &url)> open;
    // Opens the settings window (in the practice, the banner that says it waits).
    std::function<void()> openSettings;
    // Quick capture for the person.
    std::function<void(const QString &personID)> startCapture;
    // The desktop's file chooser opened or closed: the panel stays while it is open.
    std::function<void(bool shown)> setDialogShown;
};
