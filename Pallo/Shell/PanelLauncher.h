#pragma once

#include "PalloPlatform/Hotkey/GlobalHotkeyService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <memory>

class KeyValueStore;
class PalloPanel;
class SingleInstance;
class StatusTray;

// Pallo's start until the shell exists: the panel with its plain content, toggled by the global
// shortcut `togglePallo`, by `pallo --toggle` and shown by a second launch, with the tray item.
// Main thread; lives as long as the application.
class PanelLauncher : public QObject {
    Q_OBJECT
public:
    PanelLauncher(SingleInstance &instance, KeyValueStore &preferences, QObject *parent = nullptr);
    ~PanelLauncher() override;

    // Loads the panel and starts the hotkey and the tray; shows the panel when `showPanel`.
    // False when the panel's QML cannot be loaded.
    bool start(bool showPanel, const QString &activationToken);

    PalloPanel &panel() const { return *m_panel; }
    GlobalHotkeyService &hotkeys() { return m_hotkeys; }

private Q_SLOTS:
    void onDismissRequested();
    void onQuitRequested();

private:
    [[nodiscard]] QCoro::Task<void> startHotkeys();
    void updateTrayMenu();

    QQmlEngine m_engine;
    std::unique_ptr<PalloPanel> m_panel;
    GlobalHotkeyService m_hotkeys;
    std::unique_ptr<StatusTray> m_tray;
};
