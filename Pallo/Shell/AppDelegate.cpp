#include "Pallo/Shell/AppDelegate.h"

#include "Pallo/Panel/PanelController.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/StoreMaintenance.h"
#include "Pallo/Theme/Theme.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloPlatform/Common/Portal.h"
#include "PalloPlatform/DesktopSettings/DesktopSettings.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"
#include "PalloPlatform/Instance/LaunchCommand.h"
#include "PalloPlatform/Instance/SingleInstance.h"
#include "PalloPlatform/Instance/TerminationSignals.h"
#include "PalloPlatform/Tray/StatusTray.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcShell, "com.corvane.Pallo.shell")

namespace {
const QString kToggle = QStringLiteral("togglePallo");
// Onboarding is current from this version on; an older one is shown again once.
constexpr qint64 kOnboardingVersion = 3;
} // namespace

AppDelegate::AppDelegate(SingleInstance *instance, Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_instance(instance)
{
}

AppDelegate::~AppDelegate()
{
    // The panel's QML reads the environment: it goes first.
    m_panel.reset();
    if (m_desktopSettings) {
        Theme::instance()->follow(nullptr, nullptr);
    }
    m_stores.reset();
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
            spawn(quit(), this);
        });
    }

    step(LaunchStep::buildEnvironment);
    m_environment = m_options.makeEnvironment();
    AppEnvironment &env = *m_environment;
    env.hidePanel = [this] {
        if (m_panel) {
            m_panel->hide();
        }
    };
    env.quitAction = [this] { spawn(quit(), this); };

    step(LaunchStep::installOffer);
    if (m_options.offerInstall && m_options.offerInstall(env)) {
        return true; // another copy takes over; this one quits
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
    }
    step(LaunchStep::updater);
    step(LaunchStep::updateNotifications);

    step(LaunchStep::startSync);
    spawn(env.sync().start(), this);
    connect(&env.sync(), &ProfileSyncEngine::hasLoadedChanged, this, [this] {
        if (m_panel && m_panel->isVisible()) {
            onPanelShown();
        }
    });

    step(LaunchStep::embeddings);
    env.embeddingMaintenance().start();
    step(LaunchStep::storeMaintenance);
    m_stores = std::make_unique<StoreMaintenance>(env);
    m_stores->start();
    step(LaunchStep::moments);

    step(LaunchStep::activationObserver);
    if (m_panel) {
        connect(m_panel.get(), &PanelController::shown, this, [this] {
            spawn(m_environment->sync().refresh(), this);
            m_environment->embeddingMaintenance().checkAvailability();
            onPanelShown();
        });
    }
    if (m_instance) {
        connect(m_instance, &SingleInstance::activateRequested, this,
                [this](const QString &token) { showPanel(token); });
        connect(m_instance, &SingleInstance::actionRequested, this,
                [this](const QString &action, const QString &token) {
                    if (action == SingleInstance::toggleAction()) {
                        togglePanel(token);
                    } else if (action == SingleInstance::quitAction()) {
                        spawn(quit(), this);
                    }
                });
    }

    step(LaunchStep::onboardingDecision);
    if (!showPanelAtStart) {
        return true; // started by the session bus to answer a request, which follows
    }
    const SettingsStore &settings = env.settings();
    if (!settings.hasCompletedOnboarding() && !settings.hasSkippedOnboarding()) {
        presentOnboarding(0);
    } else if (settings.onboardingVersion() >= kOnboardingVersion) {
        showPanel(activationToken);
    } else {
        presentOnboarding(0);
    }
    return true;
}

bool AppDelegate::createPanel()
{
    m_panel = std::make_unique<PanelController>(*m_environment, m_engine, PanelController::Options{});
    if (!m_panel->load()) {
        return false;
    }

    const QIcon icon = QIcon::fromTheme(QStringLiteral("com.corvane.Pallo"),
                                        QIcon(QStringLiteral(":/icons/com.corvane.Pallo.svg")));
    m_tray = std::make_unique<StatusTray>(icon, QStringLiteral("Pallo"));
    updateTrayMenu();
    m_tray->show();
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

void AppDelegate::updateTrayMenu()
{
    if (!m_tray) {
        return;
    }
    const QString hotkey = m_hotkeys ? m_hotkeys->displayText(kToggle) : QString();
    const QString show = hotkey.isEmpty() ? tr("Show Pallo") : tr("Show Pallo (%1)").arg(hotkey);
    m_tray->setMenu({
        TrayMenuEntry::action(show, [this] { showPanel(); }),
        TrayMenuEntry::separator(),
        TrayMenuEntry::action(tr("Quit Pallo"), [this] { spawn(quit(), this); }),
    });
}

void AppDelegate::onPanelShown()
{
    // What the records file's load left to say (records kept unread, a newer version's file):
    // once, the first time the panel shows after the load.
    AppEnvironment &env = *m_environment;
    if (m_loadWarningShown || !env.sync().hasLoaded()) {
        return;
    }
    m_loadWarningShown = true;
    const QString warning = env.store().loadWarning();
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
    if (m_environment->openWindowAction) {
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
    showPanel();
    m_environment->startCapture(std::nullopt);
}

void AppDelegate::openSettings()
{
    if (m_environment) {
        m_environment->openSettings();
    }
}

QCoro::Task<void> AppDelegate::quit()
{
    if (m_quitting) {
        co_return;
    }
    m_quitting = true;
    QPointer<AppDelegate> self(this);
    if (m_environment && m_environment->store().hasUnsavedChanges()) {
        try {
            co_await m_environment->store().flush();
        } catch (...) {
            qCCritical(lcShell, "Could not save the records before quitting: %s",
                       qUtf8Printable(currentExceptionMessage()));
        }
    }
    if (!self) {
        co_return;
    }
    Q_EMIT quitting();
    m_options.exitApplication();
}
