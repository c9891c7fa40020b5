#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// One entry of the tray menu, as its caller describes it.
struct TrayMenuEntry {
    enum class Kind { action, separator };
    Kind kind = Kind::action;
    QString title;
    bool enabled = true;
    std::function<void()> run; // called on the main thread when the entry is chosen

    static TrayMenuEntry action(QString title, std::function<void()> run)
    {
        return {Kind::action, std::move(title), true, std::move(run)};
    }
    static TrayMenuEntry separator() { return {Kind::separator, {}, true, {}}; }
};

// Pallo's status item: a tray icon (StatusNotifierItem where the desktop has a watcher, else the
// XEmbed tray) with a menu its caller rebuilds whenever what the menu shows changes. Without a
// tray host (stock GNOME) nothing is shown and the shell falls back to showing the panel on
// relaunch. Main thread.
class StatusTray : public QObject {
    Q_OBJECT
public:
    explicit StatusTray(const QIcon &icon, const QString &toolTip, QObject *parent = nullptr);
    ~StatusTray() override;

    // Whether the desktop has a tray host right now; asked anew on each call.
    static bool isAvailable();

    void setIcon(const QIcon &icon);
    // Replaces the whole menu.
    void setMenu(const QList<TrayMenuEntry> &entries);
    // Shows the icon. On X11 it appears as soon as a tray host exists, also one that starts later;
    // elsewhere (Wayland) only where a host exists now, and nothing is shown otherwise.
    void show();
    void hide();
    bool isVisible() const;
    // Where the host placed the icon; empty while no host shows it.
    QRect geometry() const;
    // The menu shown by the host, for inspection.
    QMenu *menu() const { return m_menu.get(); }

Q_SIGNALS:
    // The icon itself was clicked (hosts that show the menu on a click may never send this).
    void clicked();

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
