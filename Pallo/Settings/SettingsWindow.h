#pragma once

#include "Pallo/Settings/SettingsTextEdit.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <chrono>
#include <memory>
#include <optional>

class AboutPaneModel;
class ActionsPaneModel;
class AIPaneModel;
class AppEnvironment;
class CalendarPaneModel;
class DataPaneModel;
class GeneralPaneModel;
class GlobalHotkeyService;
class LoginItem;
class QQmlEngine;

// The settings window: a normal window with six panes (General, Calendar, Actions, AI, Data,
// About), made on the first open() and raised by every later one; its pane models live as long as
// it does. Its width starts where its tab strip fits and the user can widen it. It makes each pane
// model from the environment's services it needs, and wires the panes' requests to the
// environment. What its text fields hold typed is saved when the window closes (Ctrl+W, the
// window's close, any hide) and when Pallo quits (AppEnvironment::aboutToQuit), besides the
// pause in typing each field waits for. Main thread; lives no longer than the environment and the
// engine.
class SettingsWindow : public QObject {
    Q_OBJECT

public:
    // `editPause`: how long typing in a text field rests before it is saved.
    SettingsWindow(AppEnvironment &env, QQmlEngine &engine, GlobalHotkeyService *hotkeys,
                   std::shared_ptr<LoginItem> loginItem,
                   std::chrono::milliseconds editPause = SettingsTextEdit::defaultPause, QObject *parent = nullptr);
    ~SettingsWindow() override;

    // Makes the window once (false when its QML cannot be loaded), shows it on the pane `pane`
    // (none: the pane it shows), brings it forward and gives it the keyboard focus.
    bool open(std::optional<int> pane = std::nullopt);
    // Makes the window without showing it (tests draw it).
    bool create();
    QQuickWindow *window() const { return m_window; }
    // Shows the pane at `index` (0 General … 5 About).
    void showPane(int index);
    // The pane shown (0 General … 5 About).
    int currentPane() const;
    // Saves what the text fields hold typed; with `dropRefused`, what cannot be saved goes, so
    // the fields show what is stored.
    void saveEdits(bool dropRefused);

    static constexpr int paneCount = 6;
    static constexpr int aboutPane = 5;

    GeneralPaneModel &general() const { return *m_general; }
    CalendarPaneModel &calendar() const { return *m_calendar; }
    ActionsPaneModel &actions() const { return *m_actions; }
    AIPaneModel &ai() const { return *m_ai; }
    DataPaneModel &data() const { return *m_data; }
    AboutPaneModel &about() const { return *m_about; }

protected:
    // Ctrl+Tab shows the next pane and Ctrl+Shift+Tab the previous one, wrapping around, wherever
    // the focus is (a text field included); Ctrl+W closes the window and Ctrl+Q quits Pallo unless
    // a shortcut is being recorded.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives the keyboard to the shown pane's first control when the window was opened with nothing
    // focused and is now active.
    void focusPaneIfActive();

    AppEnvironment &m_env;
    QQmlEngine &m_engine;
    QPointer<GlobalHotkeyService> m_hotkeys;
    std::shared_ptr<LoginItem> m_loginItem;
    std::unique_ptr<GeneralPaneModel> m_general;
    std::unique_ptr<CalendarPaneModel> m_calendar;
    std::unique_ptr<ActionsPaneModel> m_actions;
    std::unique_ptr<AIPaneModel> m_ai;
    std::unique_ptr<DataPaneModel> m_data;
    std::unique_ptr<AboutPaneModel> m_about;
    std::chrono::milliseconds m_editPause;
    QPointer<QQuickWindow> m_window;
    // Opened with nothing focused: the pane's first control takes the keyboard once the window is
    // active.
    bool m_focusPaneOnActivation = false;
};
