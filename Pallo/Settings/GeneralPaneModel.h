#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

class GlobalHotkeyService;
class LoginItem;
class SettingsStore;

// The General pane: the global shortcut that opens the panel (recorded through the hotkey
// service, with the backend in use and, where no backend can take a key, the way to make one),
// launch at login (the XDG autostart entry), the appearance and the panel width (the panel follows
// the width at once when it is open). Main thread; the pane owns it.
class GeneralPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutChanged)
    Q_PROPERTY(bool holdsKey READ holdsKey NOTIFY shortcutChanged)
    Q_PROPERTY(QString shortcutAdvice READ shortcutAdvice CONSTANT)
    Q_PROPERTY(QString backendNote READ backendNote NOTIFY shortcutChanged)
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY shortcutChanged)
    Q_PROPERTY(bool canCreateDesktopShortcut READ canCreateDesktopShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString shortcutError READ shortcutError NOTIFY shortcutErrorChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY loginChanged)
    Q_PROPERTY(QString launchError READ launchError NOTIFY loginChanged)
    Q_PROPERTY(int appearanceIndex READ appearanceIndex WRITE setAppearanceIndex NOTIFY appearanceIndexChanged)
    Q_PROPERTY(int panelWidthIndex READ panelWidthIndex WRITE setPanelWidthIndex NOTIFY panelWidthIndexChanged)

public:
    static QString shortcutName() { return QStringLiteral("togglePallo"); }
    // How to get a shortcut where no backend can take a key (the onboarding window says it too).
    static QString noBackendNote(const GlobalHotkeyService &hotkeys);

    // `hotkeys` may be null (no desktop: the shortcut rows say so); `loginItem` the autostart entry.
    GeneralPaneModel(SettingsStore &settings, GlobalHotkeyService *hotkeys, std::shared_ptr<LoginItem> loginItem,
                     QObject *parent = nullptr);

    // The shortcut as the key caps show it (AppEnvironment::hotkeyGlyphs), shown while there is no
    // hotkey service; nothing: "Not set".
    void setHotkeyGlyphs(const std::optional<QString> &glyphs);
    ~GeneralPaneModel() override;

    QString shortcutText() const;
    // Whether a key opens Pallo here: Pallo grabs it, or the desktop binds it for Pallo (the portal,
    // a GNOME custom shortcut). Only then is the shortcut shown as a key cap; elsewhere the pane
    // says what to do instead (shortcutAdvice and backendNote).
    bool holdsKey() const;
    // What to do where no key opens Pallo, shown in the key cap's place (backendNote says how).
    QString shortcutAdvice() const;
    QString backendNote() const;
    bool canRecord() const;
    bool canCreateDesktopShortcut() const;
    bool isRecording() const { return m_isRecording; }
    QString shortcutError() const { return m_shortcutError; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    QString launchError() const { return m_launchError.value_or(QString()); }
    int appearanceIndex() const;
    void setAppearanceIndex(int index);
    int panelWidthIndex() const;
    void setPanelWidthIndex(int index);

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void cancelRecording();
    // A key pressed while recording: Escape cancels, Backspace or Delete alone clears the
    // shortcut, a modifier alone waits for the key, anything else with Ctrl, Alt or Super becomes
    // the shortcut. True when the key was taken.
    Q_INVOKABLE bool recordKey(int key, int modifiers);
    Q_INVOKABLE void createDesktopShortcut();

    // Reads the autostart entry again (the window became active) and clears the error.
    Q_INVOKABLE void refreshLoginStatus();
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);

Q_SIGNALS:
    void shortcutChanged();
    void isRecordingChanged();
    void shortcutErrorChanged();
    void loginChanged();
    void appearanceIndexChanged();
    void panelWidthIndexChanged();

private:
    void setRecording(bool value);
    void setShortcutError(const QString &text);
    void apply(const std::function<void()> &change);

    SettingsStore &m_settings;
    QPointer<GlobalHotkeyService> m_hotkeys;
    std::optional<QString> m_hotkeyGlyphs;
    std::shared_ptr<LoginItem> m_loginItem;
    bool m_isRecording = false;
    QString m_shortcutError;
    bool m_launchAtLogin = false;
    std::optional<QString> m_launchError;
};
