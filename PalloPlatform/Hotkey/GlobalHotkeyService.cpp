/*
 * Gives named global shortcuts to the application through whichever mechanism the session offers.
 * registerShortcut() records entries and their stored choices; start() then tries the desktop
 * portal, an X11 key grab and GNOME's custom shortcuts in that order, and m_backend remembers the
 * result. The portal and the grabber report presses, which are passed on as activated() under the
 * entry's name. Most other methods branch on m_backend, because each mechanism has its own idea of
 * which keys are in force and who may change them.
 */
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Records/KeyValueStore.h"
#include "PalloPlatform/Common/PlatformError.h"
#include "PalloPlatform/Hotkey/GnomeCustomShortcut.h"
#include "PalloPlatform/Hotkey/KeyShortcut.h"
#include "PalloPlatform/Hotkey/PortalGlobalShortcuts.h"
#include "PalloPlatform/Hotkey/X11KeyGrabber.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcHotkey, "com.corvane.Pallo.hotkey")

namespace {
// Meant for failures: every result except noSuchKey, even a successful one, would read as a key in
// use.
QString grabFailure(X11KeyGrabber::GrabResult result, QKeyCombination combination)
{
    const QString text = KeyShortcut::displayText(combination);
    if (result == X11KeyGrabber::GrabResult::noSuchKey) {
        return QStringLiteral("No key of this keyboard gives %1. Choose another shortcut.").arg(text);
    }
    return QStringLiteral("%1 is in use by another program. Choose another shortcut.").arg(text);
}
} // namespace

GlobalHotkeyService::Session GlobalHotkeyService::Session::fromEnvironment()
{
    Session session;
    const QString type = qEnvironmentVariable("XDG_SESSION_TYPE").toLower();
    // An explicit session type wins; WAYLAND_DISPLAY decides only when the type is neither wayland
    // nor x11. So "x11" with WAYLAND_DISPLAY set is not Wayland, while an unset type with it set
    // is.
    session.wayland = type == QLatin1String("wayland") ||
                      (type != QLatin1String("x11") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    session.x11Display = qgetenv("DISPLAY");
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    session.gnome = desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    return session;
}

QString GlobalHotkeyService::preferencesKey(const QString &name)
{
    return QStringLiteral("pallo.shortcut.") + name;
}

GlobalHotkeyService::GlobalHotkeyService(KeyValueStore &preferences, Session session, QDBusConnection bus,
                                         std::chrono::milliseconds portalTimeout, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_session(std::move(session)), m_bus(std::move(bus)),
      m_portalTimeout(portalTimeout)
{
}

GlobalHotkeyService::~GlobalHotkeyService() = default;

// Tells three cases apart: no stored value gives the default, empty text gives no shortcut, and
// unreadable text gives the default without overwriting what is stored.
std::optional<QKeyCombination> GlobalHotkeyService::readStored(const QString &name,
                                                               QKeyCombination defaultShortcut)
{
    const QVariant value = m_preferences.object(preferencesKey(name));
    if (!value.isValid()) {
        // First use: the default becomes the stored choice. Not while the preferences cannot be
        // read yet: they may hold the user's own choice.
        if (!m_preferences.isWaitingForFile()) {
            store(name, defaultShortcut);
        }
        return defaultShortcut;
    }
    const std::optional<QString> text = StoredValue::toString(value);
    if (text && text->isEmpty()) {
        return std::nullopt; // cleared by the user
    }
    if (text) {
        if (const auto combination = KeyShortcut::fromPortableText(*text)) {
            return combination;
        }
    }
    qCWarning(lcHotkey) << "the stored shortcut of" << name << "is unreadable; using the default";
    return defaultShortcut;
}

void GlobalHotkeyService::store(const QString &name, std::optional<QKeyCombination> shortcut)
{
    // A cleared shortcut is passed on as empty text, which readStored() takes for the user's
    // decision; with the key missing the default would come back.
    m_preferences.set(shortcut ? KeyShortcut::portableText(*shortcut) : QString(), preferencesKey(name));
}

// The first registration of a name stands and later ones are ignored. Before start() an entry is
// only recorded, and start() takes it up; afterwards it is handed to the current backend here.
void GlobalHotkeyService::registerShortcut(const QString &name, const QString &description,
                                           QKeyCombination defaultShortcut, const QString &desktopCommand)
{
    if (m_entries.contains(name)) {
        return;
    }
    Entry entry;
    // The number identifies the entry to the X11 grabber, which knows no names; nameOf() turns it
    // back.
    entry.id = m_nextId++;
    entry.description = description;
    entry.defaultShortcut = defaultShortcut;
    entry.desktopCommand = desktopCommand;
    entry.stored = readStored(name, defaultShortcut);
    m_entries.insert(name, entry);
    m_order.append(name);
    if (!m_started) {
        return;
    }
    switch (m_backend) {
    case Backend::portal:
        // Binds the whole list again, not just the new entry.
        spawn(bindPortal(), this);
        break;
    case Backend::x11Grab:
        grab(name);
        break;
    case Backend::none:
    case Backend::gnomeCustomShortcut:
        watchGnome(name);
        break;
    }
}

QCoro::Task<void> GlobalHotkeyService::start()
{
    if (m_started) {
        co_return;
    }
    // Set before the first wait, so that a second start() during the probe returns at once instead
    // of setting up twice. That second call does not wait for the first.
    m_started = true;
    QPointer<GlobalHotkeyService> self(this);

    // Kept in the coroutine until the probe has answered, so the probed object outlives this
    // service if that is destroyed meanwhile.
    auto portal = std::make_unique<PortalGlobalShortcuts>(m_bus, m_portalTimeout);
    PortalGlobalShortcuts *probing = portal.get();
    const bool offered = co_await probing->probe();
    if (!self) {
        co_return;
    }
    if (offered) {
        m_portal = std::move(portal);
        connect(m_portal.get(), &PortalGlobalShortcuts::activated, this,
                [this](const QString &id, const QString &token) {
                    if (m_entries.contains(id)) {
                        Q_EMIT activated(id, token);
                    }
                });
        connect(m_portal.get(), &PortalGlobalShortcuts::changed, this,
                [this](const QList<PortalGlobalShortcuts::Bound> &bound) {
                    for (const auto &shortcut : bound) {
                        const auto it = m_entries.find(shortcut.id);
                        // The portal may name ids that are not registered here, and may repeat a
                        // text already known; neither leads to a signal.
                        if (it != m_entries.end() && it->portalText != shortcut.triggerDescription) {
                            it->portalText = shortcut.triggerDescription;
                            Q_EMIT shortcutChanged(shortcut.id);
                        }
                    }
                });
        // Comes before binding, so that listeners told of a new text by shortcutChanged() already
        // get it from displayText().
        setBackend(Backend::portal);
        co_await bindPortal();
        co_return;
    }

    // Under Wayland, DISPLAY usually leads to Xwayland, where a grab misses keys typed into native
    // Wayland windows. The grab is therefore tried only outside Wayland.
    if (!m_session.wayland && !m_session.x11Display.isEmpty()) {
        m_grabber = X11KeyGrabber::open(m_session.x11Display);
        if (m_grabber) {
            connect(m_grabber.get(), &X11KeyGrabber::pressed, this, [this](int id, quint32 timestamp) {
                // An id without an entry gives an empty name and the press is dropped. A press at
                // time 12345 carries the token "pallo_TIME12345".
                const QString name = nameOf(id);
                if (!name.isEmpty()) {
                    // Startup-notification form: the window manager reads the press time from it.
                    Q_EMIT activated(name, QStringLiteral("pallo_TIME%1").arg(timestamp));
                }
            });
            connect(m_grabber.get(), &X11KeyGrabber::lost, this,
                    [this](int id, X11KeyGrabber::GrabResult why) {
                        // The stored choice is left alone when a grab is lost; only the error text
                        // tells of it.
                        const auto it = m_entries.constFind(nameOf(id));
                        if (it != m_entries.constEnd() && it->stored) {
                            setError(grabFailure(why, *it->stored));
                        }
                    });
            connect(m_grabber.get(), &X11KeyGrabber::regained, this, [this] { setError({}); });
            setBackend(Backend::x11Grab);
            for (const QString &name : std::as_const(m_order)) {
                grab(name);
            }
            co_return;
        }
        qCWarning(lcHotkey) << "no X server at" << m_session.x11Display << "for the hotkey";
    }

    // Reached when neither the portal nor an X server could be used. Each name gets its GNOME
    // watcher, if the session allows one.
    for (const QString &name : std::as_const(m_order)) {
        watchGnome(name);
    }
}

void GlobalHotkeyService::grab(const QString &name)
{
    // The name must be registered, since operator[] would insert an empty entry for an unknown
    // one.
    const Entry &entry = m_entries[name];
    if (!m_grabber || !entry.stored) {
        return;
    }
    const auto result = m_grabber->grab(entry.id, *entry.stored);
    if (result != X11KeyGrabber::GrabResult::grabbed) {
        setError(grabFailure(result, *entry.stored));
    }
}

QCoro::Task<void> GlobalHotkeyService::bindPortal()
{
    QPointer<GlobalHotkeyService> self(this);
    QList<PortalGlobalShortcuts::Shortcut> shortcuts;
    for (const QString &name : std::as_const(m_order)) {
        // An entry whose shortcut was cleared is still sent, with an empty trigger, so the portal
        // knows of it.
        const Entry &entry = m_entries[name];
        shortcuts.append(
            {name, entry.description, entry.stored ? KeyShortcut::portalTrigger(*entry.stored) : QString()});
    }
    PortalGlobalShortcuts *portal = m_portal.get();
    try {
        const QList<PortalGlobalShortcuts::Bound> bound = co_await portal->bind(shortcuts);
        if (!self) {
            co_return;
        }
        for (const auto &shortcut : bound) {
            // Looked up afresh after the wait: no reference into m_entries is held across it, as
            // entries may be added meanwhile.
            const auto it = m_entries.find(shortcut.id);
            if (it != m_entries.end() && it->portalText != shortcut.triggerDescription) {
                it->portalText = shortcut.triggerDescription;
                Q_EMIT shortcutChanged(shortcut.id);
            }
        }
    } catch (const PlatformError &error) {
        // A refusal ends here as error text, so callers of bindPortal() see no PlatformError. The
        // error is logged and shown only while the service still exists.
        if (self) {
            qCWarning(lcHotkey) << "binding through the portal failed:" << error.message();
            setError(error.message());
        }
    }
}

void GlobalHotkeyService::watchGnome(const QString &name)
{
    const Entry &entry = m_entries[name];
    // Needs a GNOME session, a command for the desktop to run and the custom shortcut support. The
    // check of m_gnome keeps it to one watcher for each name, however often this is called.
    if (!m_session.gnome || entry.desktopCommand.isEmpty() || m_gnome.contains(name) ||
        !GnomeCustomShortcut::isAvailable()) {
        return;
    }
    auto *gnome = new GnomeCustomShortcut(entry.desktopCommand, this);
    m_gnome.insert(name, gnome);
    connect(gnome, &GnomeCustomShortcut::changed, this, [this, name] {
        // Once the portal or the X11 grab is in charge, edits in GNOME's settings no longer move
        // the backend.
        if (m_backend != Backend::none && m_backend != Backend::gnomeCustomShortcut) {
            return;
        }
        // All watchers are asked, not just the one that changed: if one of two desktop shortcuts
        // is deleted, the backend stays gnomeCustomShortcut, and it falls back to none when the
        // last is gone.
        bool any = false;
        for (const GnomeCustomShortcut *shortcut : std::as_const(m_gnome)) {
            any = any || shortcut->exists();
        }
        setBackend(any ? Backend::gnomeCustomShortcut : Backend::none);
        Q_EMIT shortcutChanged(name);
    });
    // A desktop shortcut left from an earlier run is taken up at once, without waiting for a
    // change.
    if (gnome->exists()) {
        setBackend(Backend::gnomeCustomShortcut);
    }
}

std::optional<QKeyCombination> GlobalHotkeyService::shortcut(const QString &name) const
{
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    // The desktop's own binding goes before the stored one, because the user can edit it in
    // GNOME's settings. In the other cases the stored choice is returned, under the portal too,
    // even if the portal assigned different keys.
    if (m_backend == Backend::gnomeCustomShortcut) {
        if (const GnomeCustomShortcut *gnome = m_gnome.value(name); gnome && gnome->exists()) {
            return gnome->binding();
        }
    }
    return it->stored;
}

QString GlobalHotkeyService::displayText(const QString &name) const
{
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd()) {
        return {};
    }
    switch (m_backend) {
    // With no backend nothing reacts to the keys, so no text is given even though a choice may be
    // stored.
    case Backend::none:
        return {};
    case Backend::portal:
        return it->portalText;
    case Backend::gnomeCustomShortcut: {
        const GnomeCustomShortcut *gnome = m_gnome.value(name);
        if (!gnome || !gnome->exists()) {
            return {};
        }
        const auto binding = gnome->binding();
        // A binding that cannot be expressed as a key combination is shown as GNOME's raw text.
        return binding ? KeyShortcut::displayText(*binding) : gnome->bindingText();
    }
    case Backend::x11Grab:
        return it->stored ? KeyShortcut::displayText(*it->stored) : QString();
    }
    return {};
}

// Checks first, then changes the backend, and stores last. A PlatformError thrown on the way
// therefore leaves the entry and the preferences as they were. Not usable under the portal, where
// the desktop owns the keys.
void GlobalHotkeyService::setShortcut(const QString &name, std::optional<QKeyCombination> shortcut)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        qCWarning(lcHotkey) << "setShortcut for an undeclared shortcut" << name;
        return;
    }
    if (m_backend == Backend::portal) {
        throw PlatformError(QStringLiteral("Change this shortcut in your desktop's keyboard settings."));
    }
    if (shortcut && !KeyShortcut::isValid(*shortcut)) {
        throw PlatformError(
            QStringLiteral("%1 can't be a global shortcut. Hold Ctrl, Alt or Super with the key.")
                .arg(KeyShortcut::displayText(*shortcut)));
    }
    // Only a real combination can clash; any number of entries may be cleared at once.
    if (shortcut) {
        for (auto other = m_entries.cbegin(); other != m_entries.cend(); ++other) {
            if (other.key() != name && other->stored == shortcut) {
                throw PlatformError(QStringLiteral("%1 already does something else in Pallo.")
                                        .arg(KeyShortcut::displayText(*shortcut)));
            }
        }
    }
    // Under GNOME an equal stored value proves nothing. With Ctrl+Alt+P stored and the desktop's
    // binding edited to Super+P, setting Ctrl+Alt+P must still be written through.
    if (shortcut == it->stored && m_backend != Backend::gnomeCustomShortcut) {
        return;
    }
    switch (m_backend) {
    case Backend::x11Grab:
        if (shortcut) {
            const auto result = m_grabber->grab(it->id, *shortcut);
            if (result != X11KeyGrabber::GrabResult::grabbed) {
                // The former combination is grabbed again under the same id before throwing, to
                // match the entry, which still holds it.
                if (it->stored) {
                    m_grabber->grab(it->id, *it->stored);
                }
                throw PlatformError(grabFailure(result, *shortcut));
            }
        } else {
            m_grabber->release(it->id);
        }
        break;
    case Backend::gnomeCustomShortcut:
        if (GnomeCustomShortcut *gnome = m_gnome.value(name); gnome && gnome->exists()) {
            gnome->setBinding(shortcut);
        }
        break;
    // Without a backend the choice is just stored; createDesktopShortcut() later passes it to
    // GNOME.
    case Backend::none:
    case Backend::portal:
        break;
    }
    it->stored = shortcut;
    store(name, shortcut);
    setError({});
    Q_EMIT shortcutChanged(name);
}

bool GlobalHotkeyService::canCreateDesktopShortcut(const QString &name) const
{
    const GnomeCustomShortcut *gnome = m_gnome.value(name);
    // A watcher exists only where watchGnome() found GNOME usable for this name, so its presence
    // stands for those conditions.
    return gnome && !gnome->exists() &&
           (m_backend == Backend::none || m_backend == Backend::gnomeCustomShortcut);
}

void GlobalHotkeyService::createDesktopShortcut(const QString &name)
{
    if (!canCreateDesktopShortcut(name)) {
        throw PlatformError(QStringLiteral("This desktop has no custom shortcuts Pallo can add to."));
    }
    // The check above proves the name is registered, since watchers are made for existing entries.
    const Entry &entry = m_entries[name];
    m_gnome.value(name)->create(entry.description, entry.stored);
    // Switched before the signal below, so that listeners asking for the shortcut get the
    // desktop's binding.
    setBackend(Backend::gnomeCustomShortcut);
    setError({});
    Q_EMIT shortcutChanged(name);
}

void GlobalHotkeyService::setBackend(Backend backend)
{
    if (m_backend == backend) {
        return;
    }
    m_backend = backend;
    qCInfo(lcHotkey) << "global shortcut backend:" << backend;
    Q_EMIT backendChanged();
}

// One text serves all shortcuts: a new failure replaces the previous one, and an empty string
// clears it.
void GlobalHotkeyService::setError(const QString &error)
{
    if (m_error == error) {
        return;
    }
    m_error = error;
    Q_EMIT errorChanged();
}

// Gives an empty name for an unknown id, which callers must expect.
QString GlobalHotkeyService::nameOf(int id) const
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->id == id) {
            return it.key();
        }
    }
    return {};
}
