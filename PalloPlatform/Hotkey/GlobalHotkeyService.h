#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class GnomeCustomShortcut;
class KeyValueStore;
class PortalGlobalShortcuts;
class X11KeyGrabber;

// Named global shortcuts (`togglePallo`): stored in the preferences, bound through the first
// backend the desktop offers, in this order: the GlobalShortcuts portal (KDE Plasma ≥ 5.27,
// GNOME ≥ 48), an X11 key grab (X11 sessions), and on GNOME an offer to create a GNOME custom
// shortcut that runs the shortcut's desktop command (`pallo --toggle`). Presses and changes are
// announced; with the GNOME custom shortcut GNOME runs the command itself, so presses arrive
// through the single instance instead. Main thread.
class GlobalHotkeyService : public QObject {
    Q_OBJECT
    Q_PROPERTY(Backend backend READ backend NOTIFY backendChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    enum class Backend { none, portal, x11Grab, gnomeCustomShortcut };
    Q_ENUM(Backend)

    // The desktop session the backends are chosen for.
    struct Session {
        bool wayland = false;  // a Wayland session: X11 grabs would reach only X clients
        QByteArray x11Display; // the X display to grab keys on; empty when none
        bool gnome = false;    // GNOME is among the current desktops
        // From XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY and XDG_CURRENT_DESKTOP.
        static Session fromEnvironment();
    };

    static QString preferencesKey(const QString &name);

    GlobalHotkeyService(KeyValueStore &preferences, Session session = Session::fromEnvironment(),
                        QDBusConnection bus = QDBusConnection::sessionBus(),
                        std::chrono::milliseconds portalTimeout = std::chrono::seconds(5),
                        QObject *parent = nullptr);
    ~GlobalHotkeyService() override;

    // Declares the named shortcut. Its shortcut is the one stored in the preferences; on first use
    // `defaultShortcut` is stored. `desktopCommand`, when given, does the same from outside
    // (`pallo --toggle`) and makes a GNOME custom shortcut possible. Declared after start(), it is
    // bound at once.
    void registerShortcut(const QString &name, const QString &description, QKeyCombination defaultShortcut,
                          const QString &desktopCommand = {});

    // Chooses the backend and binds every declared shortcut. Runs once; later calls return at once.
    [[nodiscard]] QCoro::Task<void> start();

    Backend backend() const { return m_backend; }
    // The last problem binding a shortcut ("Ctrl+Alt+K is in use by another program. …"); empty when none.
    QString error() const { return m_error; }

    // The shortcut stored for `name` (what Pallo asks the desktop for); std::nullopt when cleared.
    // With the GNOME custom shortcut, the binding GNOME holds.
    std::optional<QKeyCombination> shortcut(const QString &name) const;
    // The text of what triggers `name`: with the portal the desktop's own description, else
    // "Ctrl+Alt+K". Empty when nothing triggers it.
    QString displayText(const QString &name) const;

    // Whether setShortcut can change the trigger: not under the portal, where the desktop's
    // keyboard settings own it.
    bool canChangeShortcut() const { return m_backend != Backend::portal; }
    // Stores and binds `shortcut` for `name`; std::nullopt clears it. Throws PlatformError when the
    // shortcut cannot be used (in use by another program, not a valid global shortcut, taken by
    // another name, or owned by the desktop); the previous shortcut then stays.
    void setShortcut(const QString &name, std::optional<QKeyCombination> shortcut);

    // On GNOME without the portal and without an X11 grab: whether a GNOME custom shortcut running
    // the desktop command of `name` can be created, and creating it (or updating the one found)
    // with the stored shortcut. Afterwards the backend is `gnomeCustomShortcut`.
    bool canCreateDesktopShortcut(const QString &name) const;
    void createDesktopShortcut(const QString &name);

Q_SIGNALS:
    // A press of the shortcut of `name`; `activationToken` lets the window shown in answer take
    // focus (an xdg-activation token, or an X11 startup id ending in "_TIME<server time>").
    void activated(const QString &name, const QString &activationToken);
    // What triggers `name`, or its text, changed.
    void shortcutChanged(const QString &name);
    void backendChanged();
    void errorChanged();

private:
    struct Entry {
        int id = 0;
        QString description;
        QKeyCombination defaultShortcut;
        QString desktopCommand;
        std::optional<QKeyCombination> stored;
        QString portalText; // what the portal reports as the trigger
    };

    std::optional<QKeyCombination> readStored(const QString &name, QKeyCombination defaultShortcut);
    void store(const QString &name, std::optional<QKeyCombination> shortcut);
    void setBackend(Backend backend);
    void setError(const QString &error);
    void grab(const QString &name);
    [[nodiscard]] QCoro::Task<void> bindPortal();
    void watchGnome(const QString &name);
    QString nameOf(int id) const;

    KeyValueStore &m_preferences;
    Session m_session;
    QDBusConnection m_bus;
    std::chrono::milliseconds m_portalTimeout;
    QHash<QString, Entry> m_entries;
    QStringList m_order;
    int m_nextId = 1;
    bool m_started = false;
    Backend m_backend = Backend::none;
    QString m_error;
    std::unique_ptr<PortalGlobalShortcuts> m_portal;
    std::unique_ptr<X11KeyGrabber> m_grabber;
    QHash<QString, GnomeCustomShortcut *> m_gnome; // owned as children
};
