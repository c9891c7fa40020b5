#include "Pallo/Shell/AppDelegate.h"

#include "Pallo/Moments/MomentMaintenance.h"
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/Overlay.h"
#include "Pallo/Onboarding/OnboardingPractice.h"
#include "Pallo/Onboarding/OnboardingWindow.h"
#include "Pallo/Onboarding/OnboardingWindowModel.h"
#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Settings/SettingsWindow.h"
#include "Pallo/Shell/StoreMaintenance.h"
#include "Pallo/Shell/TrayMenu.h"
#include "Pallo/Shell/Updater.h"
#include "Pallo/Theme/Theme.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloPlatform/Autostart/LoginItem.h"
#include "PalloPlatform/Common/Portal.h"
#include "PalloPlatform/DesktopSettings/DesktopSettings.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"
#include "PalloPlatform/Instance/LaunchCommand.h"
#include "PalloPlatform/Instance/SingleInstance.h"
#include "PalloPlatform/Instance/TerminationSignals.h"
#include "PalloPlatform/Links/LinkOpener.h"
#include "PalloPlatform/Session/SessionEvents.h"
#include "PalloPlatform/Tray/StatusTray.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QLoggingCategory>
#include <QPixmap>
#include <QTimer>

Q_LOGGING_CATEGORY(lcShell, "com.corvane.Pallo.shell")

namespace {
const QString kToggle = QStringLiteral("togglePallo");
} // namespace

AppDelegate::AppDelegate(SingleInstance *instance, Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_instance(instance)
{
}

AppDelegate::~AppDelegate()
{
    // The windows' QML reads the environment: they go first.
    m_onboardingWindow.reset();
    m_settingsWindow.reset();
    m_panel.reset();
    if (m_desktopSettings) {
        Theme::instance()->follow(nullptr, nullptr);
    }
    m_session.reset();
}

StoreMaintenance *AppDelegate::stores() const
{
    return m_environment ? m_environment->storeMaintenance() : nullptr;
}

void AppDelegate::step(LaunchStep step)
{
    if (m_options.onStep) {
        m_options.onStep(step);
    }
}

bool AppDelegate::launch(bool showPanelAtStart, const QString &activationToken)
{
    if (m_options.desktop) {
        // First of all: from here on a logout's SIGTERM saves what is pending instead of killing.
        m_termination = std::make_unique<TerminationSignals>();
        connect(m_termination.get(), &TerminationSignals::terminationRequested, this, [this](int number) {
            qCInfo(lcShell, "signal %d: quitting", number);
            spawn(quit(QuitAsked::bySignal), this);
        });
    }
    // `pallo --quit` is answered from the start too, also while the install offer waits.
    if (m_instance) {
        connect(m_instance, &SingleInstance::actionRequested, this, [this](const QString &action) {
            if (action == SingleInstance::quitAction()) {
                spawn(quit(QuitAsked::bySignal), this);
            }
        });
    }

    step(LaunchStep::buildEnvironment);
    m_environment = m_options.makeEnvironment();
    AppEnvironment &env = *m_environment;
    connect(&env, &AppEnvironment::hidePanelRequested, this, [this] {
        if (m_panel) {
            m_panel->hide();
        }
    });
    connect(&env, &AppEnvironment::quitRequested, this, [this] { spawn(quit(), this); });
    env.setShellOffers(env.shellOffers() | AppEnvironment::ShellOffer::quit);

    step(LaunchStep::installOffer);
    if (m_options.offerInstall && m_options.offerInstall(env)) {
        // Another copy takes over; this one quits as soon as the event loop runs.
        QTimer::singleShot(0, this, [this] { spawn(quit(QuitAsked::bySignal), this); });
        return true;
    }

    step(LaunchStep::panel);
    if (m_options.desktop) {
        // The views follow the desktop's colour scheme, contrast, motion and fonts live, unless
        // the appearance setting says otherwise.
        m_desktopSettings = std::make_unique<DesktopSettings>();
        spawn(m_desktopSettings->load(), this);
        Theme::instance()->follow(&env.settings(), m_desktopSettings.get());
        Theme::instance()->followDesktopFonts();
        if (!createPanel()) {
            return false;
        }
    }
    step(LaunchStep::keyRouter);
    if (m_panel) {
        // The panel's keys reach its screens first (the panel made its window the target).
        env.keys().install();
    }
    step(LaunchStep::hotkey);
    if (m_options.desktop) {
        m_hotkeys = std::make_unique<GlobalHotkeyService>(env.preferences());
        m_hotkeys->registerShortcut(
            kToggle, tr("Show or hide Pallo"),
            QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K),
            LaunchCommand::shellCommand(LaunchCommand::currentProgram(), {QStringLiteral("--toggle")}));
        connect(m_hotkeys.get(), &GlobalHotkeyService::activated, this,
                [this](const QString &name, const QString &token) {
                    if (name == kToggle) {
                        togglePanel(token);
                    }
                });
        const auto glyphs = [this] {
            const QString text = m_hotkeys->displayText(kToggle);
            m_environment->setHotkeyGlyphs(text.isEmpty() ? std::nullopt : std::optional(text));
            updateTrayMenu();
        };
        connect(m_hotkeys.get(), &GlobalHotkeyService::shortcutChanged, this, glyphs);
        connect(m_hotkeys.get(), &GlobalHotkeyService::backendChanged, this, glyphs);
        glyphs();
        spawn(startHotkeys(), this);
        // One settings window, made when first opened and raised by every later open.
        m_settingsWindow =
            std::make_unique<SettingsWindow>(env, m_engine, m_hotkeys.get(), std::make_shared<LoginItem>());
        connect(&env, &AppEnvironment::settingsRequested, this, [this] {
            if (m_settingsWindow) {
                m_settingsWindow->open();
            }
        });
        // The welcome window with its practice, made on first open; About is the settings' About pane.
        m_onboardingWindow = std::make_unique<OnboardingWindow>(env, m_engine, m_hotkeys.get());
        connect(&env, &AppEnvironment::windowRequested, this, [this](AppEnvironment::Window window) {
            switch (window) {
            case AppEnvironment::Window::onboarding:
                if (m_onboardingWindow) {
                    m_onboardingWindow->open();
                }
                break;
            case AppEnvironment::Window::about:
                if (m_settingsWindow) {
                    m_settingsWindow->open(SettingsWindow::aboutPane);
                }
                break;
            }
        });
        env.setShellOffers(env.shellOffers() | AppEnvironment::ShellOffer::windows);
    }
    step(LaunchStep::updater);
    m_updater =
        std::make_unique<Updater>(env.settings(), env.sharedHttp(), env.updateReminder(), Updater::Options{});
    m_updater->openPage = [this](const QUrl &page) {
        if (!m_environment->destinations().redirect(page.toString()) &&
            LinkOpener().open(page) != LinkOpener::Result::opened) {
            reportUpdateCheck(tr("No web browser opened %1.").arg(page.toString()), BannerStyle::warning);
        }
    };
    m_updater->report = [this](const QString &message, BannerStyle style) {
        reportUpdateCheck(message, style);
    };
    // A newer version found opens its page; the About pane also says which it is.
    m_updater->announce = [this](const QString &message) {
        if (m_updateCheckFromSettings && m_environment) {
            m_environment->answerSettingsUpdateCheck(message, BannerStyle::info);
        }
    };
    connect(&env, &AppEnvironment::updateCheckRequested, this, [this] {
        m_updateCheckFromSettings = false;
        spawn(m_updater->checkByUser(), this);
    });
    connect(&env, &AppEnvironment::settingsUpdateCheckRequested, this, [this] {
        m_updateCheckFromSettings = true;
        spawn(m_updater->checkByUser(), this);
    });
    env.setShellOffers(env.shellOffers() | AppEnvironment::ShellOffer::updateCheck);
    connect(&env.updateReminder(), &UpdateReminder::pendingVersionChanged, this, [this] {
        updateTrayMenu();
        updateTrayIcon();
        // Found while the panel is in front: its banner stands in for the notification's showing.
        if (m_panel && m_panel->isVisible()) {
            m_environment->updateReminder().showBanner(m_environment->router(), [this] {
                if (m_environment) {
                    m_environment->checkForUpdates();
                }
            });
        }
    });
    connect(&env.settings(), &SettingsStore::aiEnabledChanged, this, &AppDelegate::updateTrayMenu);
    updateTrayMenu();
    m_updater->start();

    step(LaunchStep::updateNotifications);
    env.updateNotifications().onOpen = [this] {
        if (m_environment) {
            m_environment->checkForUpdates();
        }
    };
    if (m_options.desktop) {
        env.updateNotifications().activate();
    }

    step(LaunchStep::startEnvironment);
    spawn(env.start(), this);
    connect(&env.sync(), &ProfileSyncEngine::hasLoadedChanged, this, [this] {
        if (m_panel && m_panel->isVisible()) {
            onPanelShown();
        }
    });

    step(LaunchStep::activationObserver);
    // Calendar moments follow the calendar; a show of the panel, waking from sleep and unlocking
    // the screen each ask for a refresh.
    MomentMaintenance *moments = env.momentMaintenance();
    if (m_options.desktop) {
        m_session = std::make_unique<SessionEvents>();
        connect(m_session.get(), &SessionEvents::resumed, moments, &MomentMaintenance::refreshNow);
        connect(m_session.get(), &SessionEvents::unlocked, moments, &MomentMaintenance::refreshNow);
    }
    if (m_panel) {
        connect(m_panel.get(), &PanelController::shown, this, &AppDelegate::onPanelShown);
        // What a show refreshes waits for its first frame: the panel comes up as it was left.
        connect(m_panel.get(), &PanelController::settled, moments, &MomentMaintenance::refreshNow);
        connect(m_panel.get(), &PanelController::settled, this, [this] {
            // The tray host may have come or gone since: the palette shows what the tray lacks.
            m_environment->setTrayShown(m_tray && StatusTray::isAvailable());
            spawn(m_environment->sync().refresh(), this);
            m_environment->embeddingMaintenance().checkAvailability();
        });
    }
    if (m_instance) {
        connect(m_instance, &SingleInstance::activateRequested, this,
                [this](const QString &token) { showPanel(token); });
        connect(m_instance, &SingleInstance::actionRequested, this,
                [this](const QString &action, const QString &token) {
                    if (action == SingleInstance::toggleAction()) {
                        togglePanel(token);
                    }
                });
    }

    step(LaunchStep::onboardingDecision);
    if (!showPanelAtStart) {
        scheduleGatewayLoad(false);
        return true; // started by the session bus to answer a request, which follows
    }
    const SettingsStore &settings = env.settings();
    bool panelFirst = false;
    if (settings.isWaitingForStoredSettings()) {
        // The settings are kept where a link leads that isn't there yet: defaults say nothing of
        // a first run, and the onboarding would write over what comes back.
        panelFirst = true;
    } else if (!settings.hasCompletedOnboarding() && !settings.hasSkippedOnboarding()) {
        panelFirst = false;
    } else {
        panelFirst = settings.onboardingVersion() >= OnboardingWindowModel::currentVersion;
    }
    scheduleGatewayLoad(panelFirst);
    if (panelFirst) {
        showPanel(activationToken);
    } else {
        presentOnboarding(0);
    }
    return true;
}

void AppDelegate::scheduleGatewayLoad(bool afterPanelPaint)
{
    // The address book's libraries are many: loaded before the panel's first frame they would
    // delay it. Each settled() asks again; the environment loads them once.
    const auto load = [this] {
        if (m_environment) {
            m_environment->loadGateways();
        }
    };
    if (afterPanelPaint && m_panel) {
        connect(m_panel.get(), &PanelController::settled, this, load);
        QTimer::singleShot(m_options.gatewayLoadLimit, this, load);
    } else {
        QTimer::singleShot(0, this, load);
    }
}

bool AppDelegate::createPanel()
{
    PanelController::Options options;
    // Tests on a compositor that draws in software on a loaded machine give the desktop longer to
    // focus the panel; nothing else sets it.
    bool deadlineSet = false;
    const int deadline = qEnvironmentVariableIntValue("PALLO_PANEL_FOCUS_DEADLINE_MS", &deadlineSet);
    if (deadlineSet && deadline > 0) {
        options.activationDeadline = std::chrono::milliseconds(deadline);
    }
    m_panel = std::make_unique<PanelController>(*m_environment, m_engine, options);
    if (!m_panel->load()) {
        return false;
    }

    // The one-colour figure, with the update dot while an update waits.
    m_tray = std::make_unique<StatusTray>(QIcon(), QStringLiteral("Pallo"));
    updateTrayIcon();
    connect(Theme::instance(), &Theme::schemeChanged, this, &AppDelegate::updateTrayIcon);
    updateTrayMenu();
    m_tray->show();
    m_environment->setTrayShown(StatusTray::isAvailable());
    return true;
}

QCoro::Task<void> AppDelegate::startHotkeys()
{
    QPointer<AppDelegate> self(this);
    // The portal learns who we are before any other portal call.
    co_await Portal::registerApplication(QDBusConnection::sessionBus(), QStringLiteral("com.corvane.Pallo"),
                                         std::chrono::seconds(5));
    if (!self || !m_hotkeys) {
        co_return;
    }
    co_await m_hotkeys->start();
    if (self && m_hotkeys && m_hotkeys->backend() == GlobalHotkeyService::Backend::none) {
        qCInfo(lcShell) << "no global shortcut on this desktop; `pallo --toggle` shows and hides the panel";
    }
}

QList<TrayMenuEntry> AppDelegate::trayMenuEntries()
{
    TrayMenu::State state;
    AppEnvironment *env = m_environment.get();
    state.hasEnvironment = env != nullptr;
    if (env) {
        state.pendingVersion = env->updateReminder().pendingVersion();
        state.hotkeyGlyphs = env->hotkeyGlyphs();
        state.aiEnabled = env->settings().aiEnabled();
        state.canOpenWindows = env->offers(AppEnvironment::ShellOffer::windows);
    }
    TrayMenu::Actions actions;
    actions.checkForUpdates = [this] {
        if (m_environment) {
            m_environment->checkForUpdates();
        }
    };
    actions.showPanel = [this] { showPanel(); };
    actions.quickCapture = [this] { quickCapture(); };
    actions.openSettings = [this] { openSettings(); };
    actions.replayPractice = [this] {
        if (m_environment) {
            m_environment->openOnboarding();
        }
    };
    actions.about = [this] {
        if (m_environment) {
            m_environment->requestWindow(AppEnvironment::Window::about);
        }
    };
    actions.quit = [this] { spawn(quit(), this); };
    return TrayMenu::entries(state, actions);
}

void AppDelegate::updateTrayMenu()
{
    if (m_tray) {
        m_tray->setMenu(trayMenuEntries());
    }
}

void AppDelegate::updateTrayIcon()
{
    if (!m_tray) {
        return;
    }
    const bool dot = m_environment && m_environment->updateReminder().pendingVersion();
    const ColorScheme scheme = Theme::instance()->dark() ? ColorScheme::dark : ColorScheme::light;
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(QPixmap::fromImage(TrayMenu::icon(scheme, dot, ratio)));
    }
    m_tray->setIcon(icon);
}

void AppDelegate::reportUpdateCheck(const QString &message, BannerStyle style)
{
    if (!m_environment) {
        return;
    }
    // Asked for in the About pane: answered there, the panel left where it is.
    if (m_updateCheckFromSettings) {
        m_environment->answerSettingsUpdateCheck(message, style);
        return;
    }
    // The check hid the panel; its outcome shows in it.
    showPanel();
    BannerState banner;
    banner.message = message;
    banner.style = style;
    m_environment->router().showBanner(banner);
}

void AppDelegate::onPanelShown()
{
    // What the loads of the records file and the preferences left to say (records kept unread, a
    // newer version's file, a link that saving replaces): once, the first time the panel shows
    // after the records' load.
    AppEnvironment &env = *m_environment;
    // Settings another writer saved, or whose missing folder came back, show from now on.
    env.preferences().checkFile();
    // A records file kept in a folder that wasn't there: is it back?
    env.store().recheckTarget();
    // Moments handled while their file was away are written once it's back.
    env.moments().recheckFile();
    if (env.sync().hasLoaded()) {
        env.offerRecovery();
    }
    // What the files brought while the panel was hidden (a conflict copy merged at the start).
    env.tellUntoldOfFiles();
    if (m_loadWarningShown || !env.sync().hasLoaded()) {
        return;
    }
    m_loadWarningShown = true;
    QStringList warnings;
    for (const QString &warning : {env.store().loadWarning(), env.preferences().loadWarning()}) {
        if (!warning.isEmpty()) {
            warnings.append(warning);
        }
    }
    const QString warning = warnings.join(QLatin1Char(' '));
    if (!warning.isEmpty()) {
        BannerState banner;
        banner.message = warning;
        banner.style = BannerStyle::warning;
        banner.timeout = std::chrono::seconds(8);
        env.router().showBanner(banner);
    }
}

void AppDelegate::presentOnboarding(int attempt)
{
    if (!m_environment) {
        return;
    }
    if (m_environment->offers(AppEnvironment::ShellOffer::windows)) {
        m_environment->openOnboarding();
        return;
    }
    if (attempt < m_options.onboardingAttempts) {
        QTimer::singleShot(m_options.onboardingRetry, this,
                           [this, attempt] { presentOnboarding(attempt + 1); });
        return;
    }
    showPanel();
}

void AppDelegate::showPanel(const QString &activationToken)
{
    if (!m_environment) {
        return;
    }
    // While the practice runs, showing Pallo means its demo panel.
    if (OnboardingPractice *practice = m_environment->practice(); practice && practice->isIntercepting()) {
        practice->openPanel(activationToken);
        return;
    }
    ++m_panelShowRequests;
    if (m_panel) {
        m_panel->show(activationToken);
    }
}

void AppDelegate::togglePanel(const QString &activationToken)
{
    if (!m_environment) {
        return;
    }
    if (OnboardingPractice *practice = m_environment->practice(); practice && practice->handleHotkey(activationToken)) {
        return;
    }
    const bool visible = m_panel && m_panel->isVisible();
    if (!visible) {
        // A hidden panel opens on a fresh search (the show goes back to the search screen).
        AppRouter &router = m_environment->router();
        if (!router.holdsUnsavedChanges(router.current())) {
            m_environment->search().setQuery(QString());
        }
        showPanel(activationToken);
    } else {
        m_panel->hide();
    }
}

void AppDelegate::quickCapture()
{
    if (!m_environment) {
        return;
    }
    if (OnboardingPractice *practice = m_environment->practice(); practice && practice->isIntercepting()) {
        practice->handleQuickCapture();
        return;
    }
    showPanel();
    m_environment->startCapture(std::nullopt);
}

void AppDelegate::openSettings()
{
    if (m_environment) {
        m_environment->openSettings();
    }
}

QCoro::Task<void> AppDelegate::quit(QuitAsked asked)
{
    if (m_quitting) {
        co_return;
    }
    m_quitting = true;
    // What the settings window holds typed is saved first (at once: preferences are written on
    // assignment).
    if (m_environment) {
        m_environment->prepareToQuit();
    }
    QPointer<AppDelegate> self(this);
    // A practice still running leaves no folder behind (onboarding stays as it was recorded).
    if (OnboardingPractice *practice = m_environment ? m_environment->practice() : nullptr) {
        co_await practice->finishForQuit();
        if (!self) {
            co_return;
        }
    }
    // Also when another writer replaced the file after this one's last save: what that save held
    // would otherwise be in no file.
    if (m_environment &&
        (m_environment->store().hasUnsavedChanges() || m_environment->store().savedFileReplaced())) {
        PalloStore &store = m_environment->store();
        try {
            co_await store.flush();
        } catch (const StoreError &error) {
            // Kept until the records file can be written (merged at the next start): not lost.
            if (self && store.keepsUnsavedChanges()) {
                qCWarning(
                    lcShell,
                    "The records' changes are kept in %s (else in the state folder) until Pallo's data "
                    "file can be written: %s",
                    qUtf8Printable(
                        QDir(store.directory()).filePath(QString::fromLatin1(PalloStore::recoveryName))),
                    qUtf8Printable(error.message()));
            } else {
                qCCritical(lcShell, "Could not save the records before quitting: %s", qUtf8Printable(error.message()));
            }
        } catch (...) {
            qCCritical(lcShell, "Could not save the records before quitting: %s",
                       qUtf8Printable(currentExceptionMessage()));
        }
    }
    if (!self) {
        co_return;
    }
    // Changes no file could take, not even a recovery file: asked before they are lost. A
    // termination signal (a logout) can't wait for an answer: every place was tried.
    if (const QStringList unkept = m_environment ? m_environment->unkeptChanges() : QStringList();
        !unkept.isEmpty()) {
        if (asked == QuitAsked::byUser && !m_quitAnyway) {
            m_quitting = false;
            askBeforeLosing(unkept);
            co_return;
        }
        qCCritical(lcShell, "Quitting with changes that could not be saved anywhere: %s",
                   qUtf8Printable(unkept.join(QStringLiteral(", "))));
    }
    Q_EMIT quitting();
    m_options.exitApplication();
}

void AppDelegate::askBeforeLosing(const QStringList &files)
{
    ConfirmRequest request;
    request.title = tr("Changes aren't saved");
    request.message =
        tr("Your latest changes to %1 couldn't be written, nor kept anywhere else: the folders are "
           "full or read-only. Quitting now loses them. Make room, then quit again.")
            .arg(QLocale().createSeparatedList(files));
    request.confirmTitle = tr("Quit anyway");
    request.destructive = true;
    request.onConfirm = [self = QPointer<AppDelegate>(this)] {
        if (self) {
            self->m_quitAnyway = true;
            spawn(self->quit(QuitAsked::byUser), self.data());
        }
    };
    showPanel();
    m_environment->router().setOverlay(Overlay::confirm(std::move(request)));
}
