/*
 * Backs the General pane by passing its edits to the hotkey service, the login item and the
 * settings store, and by turning their change signals into its own. A recorded key runs from
 * startRecording() through recordKey() to apply(), which changes the service and keeps any failure
 * as the shortcut error. Appearance and width are not cached here, whereas the login state is a
 * copy that refreshLoginStatus() renews.
 */
#include "Pallo/Settings/GeneralPaneModel.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloPlatform/Autostart/LoginItem.h"
#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"
#include "PalloPlatform/Hotkey/KeyShortcut.h"

#include <QKeyCombination>

GeneralPaneModel::GeneralPaneModel(SettingsStore &settings, GlobalHotkeyService *hotkeys,
                                   std::shared_ptr<LoginItem> loginItem, QObject *parent)
    : QObject(parent), m_settings(settings), m_hotkeys(hotkeys), m_loginItem(std::move(loginItem))
{
    // Text, notes and permissions all depend on both the shortcut and the backend, so either
    // change is announced as shortcutChanged. The service's current error is copied once, because
    // errorChanged reports only later ones.
    if (hotkeys) {
        connect(hotkeys, &GlobalHotkeyService::shortcutChanged, this, &GeneralPaneModel::shortcutChanged);
        connect(hotkeys, &GlobalHotkeyService::backendChanged, this, &GeneralPaneModel::shortcutChanged);
        connect(hotkeys, &GlobalHotkeyService::errorChanged, this,
                [this] { setShortcutError(m_hotkeys ? m_hotkeys->error() : QString()); });
        m_shortcutError = hotkeys->error();
    }
    connect(&settings, &SettingsStore::appearanceChanged, this, &GeneralPaneModel::appearanceIndexChanged);
    connect(&settings, &SettingsStore::panelWidthChanged, this, &GeneralPaneModel::panelWidthIndexChanged);
    refreshLoginStatus();
}

GeneralPaneModel::~GeneralPaneModel() = default;

void GeneralPaneModel::setHotkeyGlyphs(const std::optional<QString> &glyphs)
{
    if (glyphs != m_hotkeyGlyphs) {
        m_hotkeyGlyphs = glyphs;
        Q_EMIT shortcutChanged();
    }
}

// With a service, its display text wins, then the stored shortcut, then "Not set". The glyphs
// count only without a service.
QString GeneralPaneModel::shortcutText() const
{
    if (m_hotkeys) {
        const QString text = m_hotkeys->displayText(shortcutName());
        if (!text.isEmpty()) {
            return text;
        }
        // Nothing triggers it yet (no backend): the stored shortcut, which a desktop shortcut would use.
        const auto stored = m_hotkeys->shortcut(shortcutName());
        return stored ? KeyShortcut::displayText(*stored) : tr("Not set");
    }
    return m_hotkeyGlyphs.value_or(tr("Not set"));
}

bool GeneralPaneModel::holdsKey() const
{
    if (m_hotkeys) {
        return m_hotkeys->backend() != GlobalHotkeyService::Backend::none;
    }
    return m_hotkeyGlyphs.has_value();
}

QString GeneralPaneModel::shortcutAdvice() const
{
    return tr("Use a desktop shortcut");
}

QString GeneralPaneModel::backendNote() const
{
    using Backend = GlobalHotkeyService::Backend;
    if (!m_hotkeys) {
        return tr("No global shortcut here: run “pallo --toggle” to show or hide the panel.");
    }
    switch (m_hotkeys->backend()) {
    case Backend::portal:
        return tr("Your desktop owns this shortcut: change it in the desktop's keyboard settings.");
    case Backend::x11Grab:
        return tr("Pallo listens for this key itself. Press the keys you want. Works from any app.");
    case Backend::gnomeCustomShortcut:
        return tr("A GNOME custom shortcut runs “pallo --toggle”. Press the keys you want to change it.");
    // No backend leaves the switch for the note that depends on whether a desktop shortcut can be
    // created.
    case Backend::none:
        break;
    }
    return noBackendNote(*m_hotkeys);
}

QString GeneralPaneModel::noBackendNote(const GlobalHotkeyService &hotkeys)
{
    if (hotkeys.canCreateDesktopShortcut(shortcutName())) {
        return tr("This desktop lets no program take a key. Pallo can add a GNOME custom shortcut that runs "
                  "“pallo --toggle” (Settings › Keyboard › Custom Shortcuts).");
    }
    return tr("This desktop lets no program take a key. Add a shortcut that runs “pallo --toggle” in your "
              "desktop's keyboard settings (on Plasma: System Settings › Shortcuts).");
}

bool GeneralPaneModel::canRecord() const
{
    if (!m_hotkeys) {
        return false;
    }
    return m_hotkeys->canChangeShortcut();
}

// Offered only while no backend is active; once one is, the button's condition turns false and
// createDesktopShortcut() does nothing.
bool GeneralPaneModel::canCreateDesktopShortcut() const
{
    return m_hotkeys && m_hotkeys->backend() == GlobalHotkeyService::Backend::none &&
           m_hotkeys->canCreateDesktopShortcut(shortcutName());
}

void GeneralPaneModel::startRecording()
{
    if (canRecord()) {
        setRecording(true);
    }
}

void GeneralPaneModel::cancelRecording() { setRecording(false); }

// Returns false only when not recording, so the caller can let the key through. While recording,
// even a rejected key counts as taken.
bool GeneralPaneModel::recordKey(int key, int modifiers)
{
    if (!m_isRecording) {
        return false;
    }
    // Drops flags such as the keypad one, so Ctrl+5 on the keypad is recorded as plain Ctrl+5.
    const Qt::KeyboardModifiers mods =
        Qt::KeyboardModifiers(modifiers) &
        (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
        return true; // the key follows
    case Qt::Key_Escape:
        // Only a bare Escape cancels. Ctrl+Escape leaves the switch and is recorded like any other
        // combination.
        if (mods == Qt::NoModifier) {
            setRecording(false);
            return true;
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Clearing stores no shortcut at all. Shift+Backspace does not clear: it goes on to the
        // modifier check below and is refused there.
        if (mods == Qt::NoModifier) {
            apply([this] { m_hotkeys->setShortcut(shortcutName(), std::nullopt); });
            return true;
        }
        break;
    default:
        break;
    }
    // Shift alone is not enough: Shift+A gives the error, while Ctrl+Shift+A passes. Recording
    // stays on after the error, so the user can press another combination straight away.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        setShortcutError(tr("A global shortcut needs Ctrl, Alt or Super with its key."));
        return true;
    }
    const QKeyCombination combination(mods, Qt::Key(key));
    apply([this, combination] { m_hotkeys->setShortcut(shortcutName(), combination); });
    return true;
}

// Runs one change on the hotkey service and turns an exception into the error text. Recording ends
// first, whether or not the change succeeds, and shortcutChanged is emitted in both cases so that
// the pane reads the service again. The null check covers a service destroyed since, as m_hotkeys
// is a QPointer.
void GeneralPaneModel::apply(const std::function<void()> &change)
{
    setRecording(false);
    if (!m_hotkeys) {
        return;
    }
    try {
        change();
        setShortcutError(QString());
    } catch (...) {
        // The previous shortcut stays.
        setShortcutError(currentExceptionMessage());
    }
    Q_EMIT shortcutChanged();
}

void GeneralPaneModel::createDesktopShortcut()
{
    if (!canCreateDesktopShortcut()) {
        return;
    }
    apply([this] { m_hotkeys->createDesktopShortcut(shortcutName()); });
}

void GeneralPaneModel::refreshLoginStatus()
{
    const bool enabled = m_loginItem && m_loginItem->status() == LoginItem::Status::enabled;
    // An old error is reason enough to notify, even when the state is the same, since launchError
    // shares this signal. A missing login item reads as disabled.
    if (enabled != m_launchAtLogin || m_launchError) {
        m_launchAtLogin = enabled;
        m_launchError.reset();
        Q_EMIT loginChanged();
    }
}

void GeneralPaneModel::setLaunchAtLogin(bool enabled)
{
    if (!m_loginItem) {
        return;
    }
    try {
        m_loginItem->setEnabled(enabled);
        m_launchAtLogin = enabled;
        m_launchError.reset();
    } catch (...) {
        // After a failure the state is read back from the login item instead of assumed, so the
        // switch shows what is really in place. The signal below goes out either way, which lets a
        // switch the user already flipped return.
        m_launchAtLogin = m_loginItem->status() == LoginItem::Status::enabled;
        m_launchError = (enabled ? tr("Could not add Pallo to your login items. ")
                                 : tr("Could not remove Pallo from your login items. ")) +
                        currentExceptionMessage();
    }
    Q_EMIT loginChanged();
}

int GeneralPaneModel::appearanceIndex() const
{
    // The index is the position in allAppearances(); a value not in that list gives -1.
    return int(allAppearances().indexOf(m_settings.appearance()));
}

void GeneralPaneModel::setAppearanceIndex(int index)
{
    const auto all = allAppearances();
    // An index outside the list, such as -1 for no selection, is ignored. Nothing is emitted here:
    // the notification comes from the store's signal connected in the constructor.
    if (index >= 0 && index < all.size()) {
        m_settings.setAppearance(all.at(index));
    }
}

int GeneralPaneModel::panelWidthIndex() const
{
    return int(allPanelWidths().indexOf(m_settings.panelWidth()));
}

void GeneralPaneModel::setPanelWidthIndex(int index)
{
    const auto all = allPanelWidths();
    if (index >= 0 && index < all.size()) {
        m_settings.setPanelWidth(all.at(index));
    }
}

void GeneralPaneModel::setRecording(bool value)
{
    if (value != m_isRecording) {
        m_isRecording = value;
        Q_EMIT isRecordingChanged();
    }
}

void GeneralPaneModel::setShortcutError(const QString &text)
{
    if (text != m_shortcutError) {
        m_shortcutError = text;
        Q_EMIT shortcutErrorChanged();
    }
}
