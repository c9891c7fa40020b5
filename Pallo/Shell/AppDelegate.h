#pragma once

#include "Pallo/Shell/AppEnvironment.h"
#include "PalloPlatform/Tray/StatusTray.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <chrono>
#include <functional>
#include <memory>

class DesktopSettings;
class GlobalHotkeyService;
class OnboardingWindow;
class PanelController;
class SessionEvents;
class SettingsWindow;
class SingleInstance;
class StatusTray;
class StoreMaintenance;
class TerminationSignals;
class Updater;

// The steps of the launch sequence, in their order.
enum class LaunchStep {
    buildEnvironment,
    installOffer,        // offer to install for this user (may end the launch)
    panel,               // the panel window
    keyRouter,           // the panel's key routing
    hotkey,              // the global shortcut `togglePallo`
    updater,             // the update check
    updateNotifications, // the update notifications
    startEnvironment,    // AppEnvironment::start(): the sync, then the index, store and Moments upkeep
    activationObserver,  // each show of the panel refreshes the profiles; waking and unlocking the Moments
    onboardingDecision,  // the onboarding window or the panel
};

// The application's shell: runs the launch sequence, owns the live environment and the
// long-lived maintenance objects, the panel window, the global shortcut, the tray item and the
// orderly quit. Main thread; one per process.
//
// Quitting (Ctrl+Q, the tray, SIGTERM or SIGINT as at logout) first saves what the settings window
// holds typed and writes what the stores still hold within their write delay, then ends the event
// loop; a write that fails is logged, its changes kept in a recovery file wherever there is room
// (offered at the next start). Where nothing could take them, Ctrl+Q asks before quitting.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::function<std::unique_ptr<AppEnvironment>()> makeEnvironment = [] { return AppEnvironment::makeLive(); };
        // The install-for-this-user offer; true when the launch must stop (a copy elsewhere takes
        // over). No offer when empty.
        std::function<bool(AppEnvironment &)> offerInstall;
        // Sees each step as it begins.
        std::function<void(LaunchStep)> onStep;
        // The panel window, the tray item, the global shortcut and the termination signals; tests
        // run the sequence without them.
        bool desktop = true;
        // The onboarding window is tried this often, this far apart, before the panel shows instead.
        int onboardingAttempts = 40;
        std::chrono::milliseconds onboardingRetry{50};
        // The gateways whose libraries wait for the panel's first paint (AppEnvironment::loadGateways)
        // are loaded this long after the launch at the latest, painted or not.
        std::chrono::milliseconds gatewayLoadLimit{2000};
        // Ends the application once quitting has saved what was pending; called from wherever the
        // quit was asked: the main loop, a dialog's loop before the main loop runs, or the launch.
        // The default ends a running event loop (without asking the windows, which could refuse).
        std::function<void()> exitApplication = [] { QCoreApplication::exit(0); };
    };

    AppDelegate(SingleInstance *instance, Options options, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. `showPanel` false when started by the session bus only to answer a
    // request. False when the panel's QML cannot be loaded.
    bool launch(bool showPanel, const QString &activationToken);

    AppEnvironment *environment() const { return m_environment.get(); }
    // The panel; none before the launch or without a desktop.
    PanelController *panel() const { return m_panel.get(); }
    // The global shortcut's service; none before the launch or without a desktop.
    GlobalHotkeyService *hotkeys() const { return m_hotkeys.get(); }
    // The environment's store upkeep; none before the environment started.
    StoreMaintenance *stores() const;
    // The settings window; none before the launch or without a desktop.
    SettingsWindow *settingsWindow() const { return m_settingsWindow.get(); }
    // The welcome window with the practice; none before the launch or without a desktop.
    OnboardingWindow *onboardingWindow() const { return m_onboardingWindow.get(); }
    // The update check; none before the launch.
    Updater *updater() const { return m_updater.get(); }
    // The tray menu as it is now (also without a tray, for tests).
    QList<TrayMenuEntry> trayMenuEntries();

    void showPanel(const QString &activationToken = {});
    void togglePanel(const QString &activationToken = {});
    void quickCapture();
    void openSettings();
    // Who asked to quit: the user (Ctrl+Q, the tray), or a termination signal, `pallo --quit` or
    // another copy taking over, which can't wait for an answer.
    enum class QuitAsked { byUser, bySignal };
    // Saves what is pending, then quits the application. Later calls while quitting do nothing.
    // When changes could be kept nowhere (no file, no recovery file took them), the user is asked
    // first ("Changes aren't saved", Quit anyway or Cancel); a signal quits all the same.
    [[nodiscard]] QCoro::Task<void> quit(QuitAsked asked = QuitAsked::byUser);

    // How often the panel was asked to show (what tests without a window observe).
    int panelShowRequests() const { return m_panelShowRequests; }

Q_SIGNALS:
    // After the stores were written, just before the event loop is told to end.
    void quitting();

private:
    void step(LaunchStep step);
    void presentOnboarding(int attempt);
    void onPanelShown();
    [[nodiscard]] QCoro::Task<void> startHotkeys();
    void updateTrayMenu();
    void updateTrayIcon();
    void reportUpdateCheck(const QString &message, BannerStyle style);
    bool createPanel();
    // Loads the environment's waiting gateways after the panel's first frame when the panel is
    // what this launch shows first, else at once.
    void scheduleGatewayLoad(bool afterPanelPaint);
    // Puts the question before a quit that would lose the changes to `files`.
    void askBeforeLosing(const QStringList &files);

    Options m_options;
    QPointer<SingleInstance> m_instance;
    std::unique_ptr<AppEnvironment> m_environment;
    std::unique_ptr<DesktopSettings> m_desktopSettings;
    QQmlEngine m_engine;
    std::unique_ptr<PanelController> m_panel;
    std::unique_ptr<GlobalHotkeyService> m_hotkeys;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<StatusTray> m_tray;
    std::unique_ptr<TerminationSignals> m_termination;
    std::unique_ptr<SessionEvents> m_session;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<OnboardingWindow> m_onboardingWindow;
    bool m_loadWarningShown = false;
    bool m_quitting = false;
    // The user answered "Quit anyway".
    bool m_quitAnyway = false;
    // The newest update check the user asked for came from the settings' About pane: it answers
    // there, not in the panel.
    bool m_updateCheckFromSettings = false;
    int m_panelShowRequests = 0;
};
