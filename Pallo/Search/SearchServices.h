#pragma once

#include <QString>

#include <functional>

class AIService;
class AppRouter;
class EmbeddingIndexHost;
class MomentService;
class ProfileSyncEngine;
class ProfileViewModel;
class RecentsStore;
class SettingsStore;
class StarredStore;
class TagCatalog;

// What the search screen uses of its environment, handed to its model by the environment
// (AppEnvironment::search()). The environment owns every service named here and outlives the
// search model. Main thread.
struct SearchServices {
    ProfileSyncEngine &sync;
    EmbeddingIndexHost &semanticIndex;
    MomentService &moments;
    SettingsStore &settings;
    StarredStore &starred;
    RecentsStore &recents;
    TagCatalog &tags;
    AIService &ai;
    AppRouter &router;
    // Opens the settings window (in the practice, the banner that says it waits).
    std::function<void()> openSettings;
    // Quick capture for no one in particular.
    std::function<void()> startCapture;
    // The person page's model of that contact, where the selected row's person actions run.
    std::function<ProfileViewModel &(const QString &contactID)> profileModel;
};
