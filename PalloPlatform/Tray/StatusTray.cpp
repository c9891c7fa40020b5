#include "PalloPlatform/Tray/StatusTray.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

StatusTray::StatusTray(const QIcon &icon, const QString &toolTip, QObject *parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()), m_icon(std::make_unique<QSystemTrayIcon>(icon))
{
    m_icon->setToolTip(toolTip);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    Q_EMIT clicked();
                }
            });
}

StatusTray::~StatusTray()
{
    // The icon refers to the menu: it goes first.
    m_icon.reset();
}

bool StatusTray::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusTray::setIcon(const QIcon &icon) { m_icon->setIcon(icon); }

void StatusTray::setMenu(const QList<TrayMenuEntry> &entries)
{
    // Old entries go later, not now: a caller may rebuild the menu from inside an entry's action.
    const QList<QAction *> old = m_menu->actions();
    for (QAction *action : old) {
        m_menu->removeAction(action);
        action->deleteLater();
    }
    for (const TrayMenuEntry &entry : entries) {
        if (entry.kind == TrayMenuEntry::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (entry.run) {
            connect(action, &QAction::triggered, this, entry.run);
        }
    }
}

void StatusTray::show()
{
    // Without a tray host Qt falls back to the XEmbed tray and waits for one through a signal of its
    // X11 platform; on any other platform that signal does not exist and Qt warns on every start
    // ("No such signal QPlatformNativeInterface::systemTrayWindowChanged"), for an icon no host
    // could show.
    if (QGuiApplication::platformName() != QLatin1String("xcb") && !isAvailable()) {
        return;
    }
    m_icon->show();
}
void StatusTray::hide() { m_icon->hide(); }
bool StatusTray::isVisible() const { return m_icon->isVisible(); }
QRect StatusTray::geometry() const { return m_icon->geometry(); }
