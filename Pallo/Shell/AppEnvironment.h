#pragma once

#include "Pallo/Moments/MomentMaintenance.h"
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/DestinationRedirect.h"
#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Search/EmbeddingMaintenance.h"
#include "Pallo/Shell/UpdateNotifications.h"
#include "Pallo/Shell/UpdateReminder.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Records/Person.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/StoreLoad.h"
#include "PalloCore/Records/TagCatalog.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <QtQmlIntegration/qqmlintegration.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ActionPanelModel;
struct ActionPanelServices;
class AppEnvironment;
class CalendarRepository;
class ContactRepository;
class DiagnosticsViewModel;
class Embedder;
class HTTPTransport;
class KeyValueStore;
class OnboardingPractice;
class PalloStore;
class PanelController;
class PhotoStore;
class ProfileSyncEngine;
class ProfileViewModel;
class RouteModels;
class SearchViewModel;
class SecretStore;
class StoreMaintenance;

// What an environment is built from: the gateways to the world outside the process, and the
// data folder. The live environment's parts are the desktop's (address book, keyring, the
// preferences file, the user's data folder); the in-memory ones touch none of the user's data.
struct EnvironmentParts {
    QString name;      // "live", "PalloEmpty", "PalloPractice", or a test's
    QString directory; // the data folder: records file, Photos
    std::shared_ptr<KeyValueStore> preferences;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<ContactRepository> contacts;
    // Every HTTP request of the services (AI providers, embedder, update check). The in-memory
    // environments' answers are canned (also when none is given): they never reach the network.
    std::shared_ptr<HTTPTransport> http;
    // The sentence embedder the settings name now (the local model server's), or none while it
    // cannot be had; asked again when the panel shows and when those settings change. Unset: this
    // environment has no semantic index (the in-memory ones).
    std::function<QCoro::Task<std::shared_ptr<Embedder>>(const SettingsStore &settings,
                                                         std::shared_ptr<HTTPTransport> http)>
        embedder{};
    // Delays of the data core, the application's by default.
    std::chrono::milliseconds storeWriteDelay{250};
    // Writes the records store's files (PalloStore::Options::writeFile); the atomic private write
    // when unset. Tests hold or fail writes with it.
    StoreLoad::FileWriter storeFileWriter{};
    std::chrono::milliseconds pollInterval{300000};
    std::chrono::milliseconds fetchTimeout{12000};
    std::chrono::milliseconds embeddingDelay = EmbeddingMaintenance::defaultDelay;
    MomentMaintenanceTiming momentUpkeep{};
    // How long after the first load the memory the start freed is given back to the system.
    std::chrono::milliseconds startTrimDelay{1000};
    // The calendar of Moments; an empty in-memory one when not given.
    std::shared_ptr<CalendarRepository> calendar{};
    // The AI providers; unset: the application's (AIService::standardProviders over `http`).
    AIService::ProviderFactory aiProviders{};
    // Picks the colour of each new circle. The live environment's is the system's random
    // generator; unset: the same sequence for every environment built, so the in-memory ones
    // (tests, demos) colour their circles alike on every run.
    TagCatalog::RandomSource tagColours{};
    // Makes the actions palette's model for a context each time the palette appears; unset: the
    // palette's own (ActionPanelViewModel). Tests put a palette of their own here.
    std::function<std::unique_ptr<ActionPanelModel>(AppEnvironment &env, const ActionContext &context)>
        actionPanel{};
    // Makes the gateways whose libraries are loaded only after the first paint (the live
    // environment's address book and calendars, in a module of their own); until then `contacts`
    // and `calendar` hold their calls. Run once by AppEnvironment::loadGateways(). Unset: none wait.
    std::function<QCoro::Task<void>()> loadGateways{};
    // The data folder is the environment's own (an in-memory one's temporary folder): it is
    // removed, with what was written to it, when the environment goes.
    bool ownsDirectory = false;
};

// The composition root: every service of one environment, built in this order in the
// constructor and destroyed in the reverse order. Main thread.
//
// Ownership: the environment owns every service for its own life. Services that coroutine frames
// or other services hold beyond a call (the preferences, the secret and contact gateways, the
// records and photo stores) are shared_ptr; the rest are plain members. The models of the
// screens and overlays the root view loads are held by one registry (RouteModels): each lives
// while its route is on the stack (the search model for good, as search always is), the person
// pages' until the router resets. Constructing starts no work: start() does, the same way for
// the launch sequence (AppDelegate), the practice's demo and tests.
class AppEnvironment : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("Pallo/Onboarding/OnboardingPractice.h")
    Q_MOC_INCLUDE("Pallo/Panel/PanelController.h")
    QML_ELEMENT
    QML_UNCREATABLE("Built by the shell")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool isPracticeDemo READ isPracticeDemo NOTIFY isPracticeDemoChanged)
    Q_PROPERTY(QString hotkeyGlyphs READ hotkeyGlyphsText NOTIFY hotkeyGlyphsChanged)
    Q_PROPERTY(AppRouter *router READ routerPointer CONSTANT)
    Q_PROPERTY(KeyEventRouter *keys READ keysPointer CONSTANT)
    Q_PROPERTY(SettingsStore *settings READ settingsPointer CONSTANT)
    // The panel showing this environment's screens; null without one.
    Q_PROPERTY(PanelController *panel READ panel NOTIFY panelChanged)
    // The onboarding practice while it runs (on the live environment and on its demo); null otherwise.
    Q_PROPERTY(OnboardingPractice *practice READ practice NOTIFY practiceChanged)
    // What keeps the user's changes from reaching the disk now, one text each: the problem of the
    // records', the preferences' and the moments' FileStatus. Empty while everything is saved.
    // The panel shows them above every screen for as long as they last.
    Q_PROPERTY(QStringList savingProblems READ savingProblems NOTIFY savingProblemsChanged)

public:
    // What the shell running this environment answers of the requests below (the shell sets them
    // as it connects the request signals). An environment without a shell (tests, the practice's
    // demo) offers none, and its screens leave out the commands nobody would answer.
    enum class ShellOffer {
        quit = 0x1,        // quitRequested
        windows = 0x2,     // windowRequested (the onboarding and About windows)
        updateCheck = 0x4, // updateCheckRequested
    };
    Q_DECLARE_FLAGS(ShellOffers, ShellOffer)
    // The shell's windows a screen may ask for.
    enum class Window { onboarding, about };
    Q_ENUM(Window)

    explicit AppEnvironment(EnvironmentParts parts, QObject *parent = nullptr);
    ~AppEnvironment() override;

    // Starts the work that keeps this environment's data current, in this order: loading the
    // records and the address book and keeping them in step (ProfileSyncEngine::start()), the
    // semantic index's upkeep, the starred, recent and circle upkeep, and the Moments' upkeep.
    // Everything has started when the call returns; the task ends once the first load has (and
    // throws what it throws). The upkeep starts once; a later call starts only the sync again.
    // Where gateways wait for the first paint (EnvironmentParts::loadGateways), the sync starts
    // with them: reading the records before would compete with the start for the cores and the
    // memory.
    [[nodiscard]] QCoro::Task<void> start();

    // Loads the gateways that wait for the first paint (EnvironmentParts::loadGateways) and lets
    // the sync start: the shell calls it once the panel has painted, or at once when the launch
    // shows no panel. Later calls do nothing.
    void loadGateways();

    // The user's environment: the desktop's address book and keyring, the preferences file and
    // the data folder $XDG_DATA_HOME/Pallo (created 0700; a failure is left to the stores to report).
    // `storeWriteDelay`: how long changes wait before the records file is written; `httpLimits`:
    // caps on the time and answer size of every HTTP request (none: each request's own).
    static std::unique_ptr<AppEnvironment> makeLive(std::chrono::milliseconds storeWriteDelay =
                                                        EnvironmentParts{}.storeWriteDelay,
                                                    NetworkTransport::Limits httpLimits = {});
    // In-memory gateways over `people` and a folder in the temporary folder named after `name`
    // and a new UUID (not created here). Touches none of the user's data.
    static std::unique_ptr<AppEnvironment> makeInMemory(const QString &name,
                                                        const QList<Person> &people = {});
    // The same from given parts: the unset gateways of `parts` become the in-memory ones above.
    static std::unique_ptr<AppEnvironment> makeInMemory(EnvironmentParts parts, const QList<Person> &people = {});
    // The onboarding practice's: "PalloPractice" with the practice contact alone, over `directory`
    // (a new temporary one when empty); opens no link.
    static std::unique_ptr<AppEnvironment> makePracticeDemo(const QString &directory = {});

    QString name() const { return m_name; }
    QString directory() const { return m_directory; }

    KeyValueStore &preferences() const { return *m_preferences; }
    SettingsStore &settings() { return m_settings; }
    SecretStore &secrets() const { return *m_secrets; }
    // The same keyring, for work that holds it across an await.
    std::shared_ptr<SecretStore> sharedSecrets() const { return m_secrets; }
    ContactRepository &contacts() const { return *m_contacts; }
    HTTPTransport &http() const { return *m_http; }
    // The same transport, for work that holds it across an await.
    std::shared_ptr<HTTPTransport> sharedHttp() const { return m_http; }
    std::shared_ptr<CalendarRepository> sharedCalendar() const { return m_calendar; }
    PalloStore &store() const { return *m_store; }
    PhotoStore &photos() const { return *m_photos; }
    AIService &ai() { return m_ai; }
    ProfileSyncEngine &sync() const { return *m_sync; }
    // The semantic index over "embeddings.json" in the data folder, while an embedder answers.
    EmbeddingIndexHost &semanticIndex() { return m_semanticIndex; }
    std::shared_ptr<EmbeddingIndex> embeddings() const { return m_semanticIndex.index(); }
    // Keeps the semantic index in step; start() starts it.
    EmbeddingMaintenance &embeddingMaintenance() { return m_embeddingMaintenance; }
    // The store and Moments upkeep; none before start().
    StoreMaintenance *storeMaintenance() const { return m_storeMaintenance.get(); }
    MomentMaintenance *momentMaintenance() const { return m_momentMaintenance.get(); }
    StarredStore &starred() { return m_starred; }
    RecentsStore &recents() { return m_recents; }
    TagCatalog &tags() { return m_tags; }
    CalendarRepository &calendar() const { return *m_calendar; }
    MomentService &moments() { return m_moments; }
    // The update notifications (only the live environment's are activated) and the reminder that
    // uses them.
    UpdateNotifications &updateNotifications() { return m_updateNotifications; }
    UpdateReminder &updateReminder() { return m_updateReminder; }
    AppRouter &router() { return m_router; }
    // Routes the keys of this environment's panel window to its screens; the shell sets the
    // window and installs it.
    KeyEventRouter &keys() { return m_keys; }

    // The panel of this environment, held weakly: its controller registers itself.
    PanelController *panel() const;
    void setPanel(PanelController *panel);

    // What the screen of `route` is given when the root view makes it: its required properties,
    // its model from routeModels().
    Q_INVOKABLE QVariantMap screenProperties(const Route &route);
    // The same for the overlay layer's palette or card shown for `overlay`.
    Q_INVOKABLE QVariantMap overlayProperties(const Overlay &overlay);

    // Held weakly: the onboarding window owns the practice.
    OnboardingPractice *practice() const;
    void setPractice(OnboardingPractice *practice);

    QStringList savingProblems() const { return m_savingProblems; }

    bool isPracticeDemo() const { return m_isPracticeDemo; }
    void setPracticeDemo(bool practice);
    // The global shortcut as the key caps show it; nothing when none is set. Kept by the shell,
    // which owns the hotkey service.
    std::optional<QString> hotkeyGlyphs() const { return m_hotkeyGlyphs; }
    void setHotkeyGlyphs(const std::optional<QString> &glyphs);

    // Every address a screen would open passes here first; active in the practice's demo (and in
    // tests), where nothing reaches the desktop.
    DestinationRedirect &destinations() { return m_destinations; }

    ShellOffers shellOffers() const { return m_shellOffers; }
    bool offers(ShellOffer offer) const { return m_shellOffers.testFlag(offer); }
    void setShellOffers(ShellOffers offers) { m_shellOffers = offers; }
    // Whether the desktop shows the shell's tray item, as the shell last found (it asks again at
    // each show of the panel). False: the palette of the search screen also carries the tray
    // menu's About and Quit.
    bool trayShown() const { return m_trayShown; }
    void setTrayShown(bool shown) { m_trayShown = shown; }

    // The actions palette's model for `context` (EnvironmentParts::actionPanel).
    std::unique_ptr<ActionPanelModel> makeActionPanel(const ActionContext &context);
    // What the actions palette is given of this environment, as it is now.
    ActionPanelServices actionPanelServices();
    // Starts afresh where a data file stands that cannot be read; empty while there is none.
    std::function<void()> unusableFileAfresh();
    // Runs `task` on the records store and shows the text it ends with (none: nothing) as a
    // success banner.
    void runStoreTask(std::function<QCoro::Task<QString>(PalloStore *)> task);

    // --- Operations shared by the screens, the tray and the launch sequence -------------------

    // Asks the shell to hide the panel, and for the orderly quit (Ctrl+Q in the panel).
    void hidePanel();
    void requestQuit();
    // Called by the shell as its orderly quit begins, however it was asked for (Ctrl+Q, the tray,
    // `pallo --quit`, a logout's signal): aboutToQuit() lets the windows save what they hold.
    void prepareToQuit();
    // The files whose changes are in no file at all, by name ("Pallo's data file"): neither the
    // file nor a recovery file (in the data folder or the state folder) could take them. Empty
    // when quitting loses nothing.
    QStringList unkeptChanges() const;
    // The records', the preferences' and the moments' status, each with the file's name for the
    // user ("Pallo's data file").
    struct NamedFileStatus {
        QString name;
        FileStatus status;
    };
    QList<NamedFileStatus> fileStatuses() const;
    // Ctrl+Q in the panel or in any of Pallo's windows: the orderly quit when the shell offers one
    // (handled); any other key, or no shell to quit, passes.
    KeyResult quitKey(const KeyEvent &event);
    // Asks the shell for one of its windows.
    void requestWindow(AppEnvironment::Window window);
    // Hides the panel and asks for a user-initiated update check, answered in the panel.
    void checkForUpdates();
    // The same check asked for in the settings' About pane: answered there
    // (settingsUpdateCheckAnswered), the panel left as it is.
    void checkForUpdatesFromSettings();
    // The shell's answer to checkForUpdatesFromSettings(): what the check found, in words.
    void answerSettingsUpdateCheck(const QString &message, BannerStyle style);
    // The person page's model for `contactID`: the same object until the router resets.
    ProfileViewModel &profileModel(const QString &contactID);
    // The models of the screens and overlays, by route.
    RouteModels &routeModels() { return *m_models; }
    // The one search model of this environment, built on first use.
    SearchViewModel &search();
    // Quick capture for a person (or none): the capture screen when AI features are on, else a
    // banner that leads to the settings. In the practice, the practice's own capture.
    void startCapture(const std::optional<QString> &personID);
    // The settings window; in the practice only the banner "Finish practice to change your settings.".
    void openSettings();
    // Hides the panel and asks for the onboarding window.
    void openOnboarding();
    // When any of the three files has changes an earlier run kept in its recovery file
    // (FileStatus::recovered), asks in the panel whether to merge them; once per run.
    void offerRecovery();
    // Shows in a banner what the stores' files brought (another writer's records merged, a sync
    // program's conflict copy merged): at once while the panel shows (or without a panel), else
    // the next time it shows, so that it is read once.
    void tellOfFiles(const QString &message);
    // Shows what tellOfFiles() kept while the panel was hidden (the shell calls it as the panel shows).
    void tellUntoldOfFiles();

Q_SIGNALS:
    // Requests to the shell; nothing happens while no shell listens.
    void quitRequested();
    void settingsRequested();
    void windowRequested(AppEnvironment::Window window);
    void hidePanelRequested();
    void updateCheckRequested();
    void settingsUpdateCheckRequested();
    // The shell's answer to the settings' update check.
    void settingsUpdateCheckAnswered(const QString &message, BannerStyle style);
    // The shell is quitting: text typed but not yet saved is saved now (prepareToQuit()).
    void aboutToQuit();

    void isPracticeDemoChanged();
    void hotkeyGlyphsChanged();
    void panelChanged();
    void practiceChanged();
    void savingProblemsChanged();
    // loadGateways() ran for the first time.
    void gatewaysLoading();

private:
    // Starts the sync once loadGateways() has run.
    [[nodiscard]] QCoro::Task<void> syncWithGateways();
    void updateSavingProblems();
    // The factories of the screens' and overlays' models.
    void addRouteModels();
    // A person page's model over this environment's services.
    ProfileViewModel *makeProfileModel(const QString &contactID);
    // A model for the diagnostics screen; its Hotkey row follows the shortcut.
    DiagnosticsViewModel *makeDiagnosticsModel();

    QString hotkeyGlyphsText() const { return m_hotkeyGlyphs.value_or(QString()); }
    AppRouter *routerPointer() { return &m_router; }
    KeyEventRouter *keysPointer() { return &m_keys; }
    SettingsStore *settingsPointer() { return &m_settings; }

    // Removes a folder of the environment's own last, after every service has let go of it.
    struct OwnedFolder {
        QString path;
        ~OwnedFolder();
    };
    const OwnedFolder m_ownedFolder;
    const QString m_name;
    const QString m_directory;
    const std::shared_ptr<KeyValueStore> m_preferences;
    SettingsStore m_settings;
    const std::shared_ptr<SecretStore> m_secrets;
    const std::shared_ptr<ContactRepository> m_contacts;
    const std::shared_ptr<HTTPTransport> m_http;
    const std::shared_ptr<CalendarRepository> m_calendar;
    const decltype(EnvironmentParts::embedder) m_embedder;
    EmbeddingIndexHost m_semanticIndex;
    const std::shared_ptr<PalloStore> m_store;
    const std::shared_ptr<PhotoStore> m_photos;
    AIService m_ai;
    const std::unique_ptr<ProfileSyncEngine> m_sync;
    StarredStore m_starred;
    RecentsStore m_recents;
    TagCatalog m_tags;
    UpdateNotifications m_updateNotifications;
    MomentService m_moments;
    AppRouter m_router;
    KeyEventRouter m_keys;
    UpdateReminder m_updateReminder;
    EmbeddingMaintenance m_embeddingMaintenance;
    DestinationRedirect m_destinations;
    const decltype(EnvironmentParts::actionPanel) m_actionPanel;
    decltype(EnvironmentParts::loadGateways) m_loadGateways; // emptied once run
    const MomentMaintenanceTiming m_momentUpkeep;
    const std::chrono::milliseconds m_startTrimDelay;

    ShellOffers m_shellOffers;
    bool m_trayShown = false;
    QPointer<PanelController> m_panel;
    // Whose recovery file was offered this run, in the order of fileStatuses().
    std::array<bool, 3> m_recoveryOffered{};
    QStringList m_untoldOfFiles;
    QPointer<QObject> m_practice;
    bool m_isPracticeDemo = false;
    std::optional<QString> m_hotkeyGlyphs;
    QStringList m_savingProblems;
    std::unique_ptr<StoreMaintenance> m_storeMaintenance;
    std::unique_ptr<MomentMaintenance> m_momentMaintenance;
    std::unique_ptr<RouteModels> m_models; // the screens' and overlays' models; destroyed first
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AppEnvironment::ShellOffers)
