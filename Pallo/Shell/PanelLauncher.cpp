/*
 * Joins the panel to everything that can show, toggle or hide it: the global shortcut, requests
 * from other launches, the tray menu and the panel's own QML signals. The constructor registers
 * the shortcut and connects the request sources; start() then loads the QML, builds the tray and
 * sets the hotkey service going in a coroutine. Activation tokens that come with a request are
 * passed on to the panel. The tray item does not exist until start() has loaded the panel, so
 * whatever updates its menu has to be connected after that.
 */
#include "Pallo/Shell/PanelLauncher.h"

#include "Pallo/Panel/PalloPanel.h"
#include "PalloCore/Common/Async.h"
#include "PalloPlatform/Common/Portal.h"
#include "PalloPlatform/Instance/LaunchCommand.h"
#include "PalloPlatform/Instance/SingleInstance.h"
#include "PalloPlatform/Tray/StatusTray.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QQuickItem>

Q_LOGGING_CATEGORY(lcLauncher, "com.corvane.Pallo.shell")

namespace {
const QString kToggle = QStringLiteral("togglePallo");
}

// The panel is given a pointer to m_engine, so the engine must stay declared before m_panel:
// members are destroyed in reverse order and the panel has to go first.
PanelLauncher::PanelLauncher(SingleInstance &instance, KeyValueStore &preferences, QObject *parent)
    : QObject(parent), m_panel(std::make_unique<PalloPanel>(&m_engine)), m_hotkeys(preferences)
{
    // Registered here so that the shortcut is known before startHotkeys() starts the service.
    // Ctrl+Alt+K is the key passed in, and the shell command runs this same program with --toggle.
    m_hotkeys.registerShortcut(
        kToggle, QStringLiteral("Show or hide Pallo"),
        QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K),
        LaunchCommand::shellCommand(LaunchCommand::currentProgram(), {QStringLiteral("--toggle")}));
    connect(&m_hotkeys, &GlobalHotkeyService::activated, this,
            [this](const QString &name, const QString &token) {
                // The signal carries the name of the shortcut, so one added later needs its own
                // branch here.
                if (name == kToggle) {
                    m_panel->togglePanel(token);
                }
            });
    connect(&instance, &SingleInstance::activateRequested, this,
            [this](const QString &token) { m_panel->showPanel(token); });
    connect(&instance, &SingleInstance::actionRequested, this,
            [this](const QString &action, const QString &token) {
                if (action == SingleInstance::toggleAction()) {
                    m_panel->togglePanel(token);
                }
            });
}

// Defined here, where PalloPanel and StatusTray are complete types; the header only declares them,
// and unique_ptr needs the full type to delete.
PanelLauncher::~PanelLauncher() = default;

bool PanelLauncher::start(bool showPanel, const QString &activationToken)
{
    m_panel->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/PanelView.qml")));
    QQuickItem *root = m_panel->rootObject();
    // Checked before the tray and hotkeys are set up, so a QML error is logged and leaves neither
    // behind.
    if (m_panel->status() != QQuickView::Ready || !root) {
        for (const QQmlError &error : m_panel->errors()) {
            qCCritical(lcLauncher) << error.toString();
        }
        return false;
    }
    // These signals are declared in QML and have no C++ member to point to, hence the string form.
    // A renamed signal or slot is noticed only at run time.
    connect(root, SIGNAL(dismissRequested()), this, SLOT(onDismissRequested()));
    connect(root, SIGNAL(quitRequested()), this, SLOT(onQuitRequested()));

    const QIcon icon = QIcon::fromTheme(QStringLiteral("com.corvane.Pallo"),
                                        QIcon(QStringLiteral(":/icons/com.corvane.Pallo.svg")));
    m_tray = std::make_unique<StatusTray>(icon, QStringLiteral("Pallo"));
    updateTrayMenu();
    // Connected once m_tray exists, because updateTrayMenu() uses it unchecked. Either signal can
    // change the key text shown in the menu.
    connect(&m_hotkeys, &GlobalHotkeyService::shortcutChanged, this, &PanelLauncher::updateTrayMenu);
    connect(&m_hotkeys, &GlobalHotkeyService::backendChanged, this, &PanelLauncher::updateTrayMenu);
    m_tray->show();

    // The task is not awaited, so the panel need not wait for the portal, whose registration is
    // given 5 seconds.
    spawn(startHotkeys(), this);
    if (showPanel) {
        m_panel->showPanel(activationToken);
    }
    return true;
}

QCoro::Task<void> PanelLauncher::startHotkeys()
{
    // The portal learns who we are before any other portal call.
    co_await Portal::registerApplication(QDBusConnection::sessionBus(), QStringLiteral("com.corvane.Pallo"),
                                         std::chrono::seconds(5));
    co_await m_hotkeys.start();
    // Read after start() has finished, when the service has settled on a backend.
    if (m_hotkeys.backend() == GlobalHotkeyService::Backend::none) {
        qCInfo(lcLauncher)
            << "no global shortcut on this desktop; `pallo --toggle` shows and hides the panel";
    }
}

void PanelLauncher::updateTrayMenu()
{
    // A display text of Ctrl+Alt+K gives “Show Pallo (Ctrl+Alt+K)”; an empty one drops the
    // brackets. The whole menu is set again each time.
    const QString hotkey = m_hotkeys.displayText(kToggle);
    const QString show =
        hotkey.isEmpty() ? QStringLiteral("Show Pallo") : QStringLiteral("Show Pallo (%1)").arg(hotkey);
    m_tray->setMenu({
        TrayMenuEntry::action(show, [this] { m_panel->showPanel(); }),
        TrayMenuEntry::separator(),
        TrayMenuEntry::action(QStringLiteral("Quit Pallo"), [] { QCoreApplication::quit(); }),
    });
}

void PanelLauncher::onDismissRequested() { m_panel->hidePanel(); }

void PanelLauncher::onQuitRequested() { QCoreApplication::quit(); }
