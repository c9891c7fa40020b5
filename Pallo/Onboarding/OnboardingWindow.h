#pragma once

#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Onboarding/OnboardingPractice.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

class AppEnvironment;
class GlobalHotkeyService;
class OnboardingWindowModel;
class QQmlEngine;

// The window "Welcome to Pallo" (id "onboarding"): a normal window of fixed size over its model,
// made on the first open() and shown again by every later one (a fresh practice once onboarding
// was left). Closing it with the window's own button leaves onboarding as the model says. Its keys
// go through a router of its own; Ctrl+Q quits Pallo, as in the panel. Main thread; lives no
// longer than the environment and the engine.
// It composes its model (and through it the practice) from the live environment.
//
// While the practice's panel is up the window keeps off the keyboard: it is not activated (a later
// open() only shows it), and the desktop is told it takes no focus, so that nothing of it, the
// window manager's choice included, takes the focus from the panel the user is typing into. The
// practice hides its panel before it brings the window back; a panel closed while it had the
// keyboard gives it back to the window.
class OnboardingWindow : public QObject {
    Q_OBJECT

public:
    // `hotkeys` may be null (no desktop): the pages then give no shortcut advice.
    OnboardingWindow(AppEnvironment &env, QQmlEngine &engine, GlobalHotkeyService *hotkeys,
                     OnboardingPractice::Options practiceOptions = {}, QObject *parent = nullptr);
    ~OnboardingWindow() override;

    // Makes the window once (false when its QML cannot be loaded), shows it, brings it forward; a
    // window not on screen (the first time, or replayed) opens centred on the screen under the pointer.
    bool open();
    // Makes the window without showing it.
    bool create();
    QQuickWindow *window() const { return m_window; }
    OnboardingWindowModel &model() const { return *m_model; }

    // The practice's panel is up: the window takes no focus.
    bool keepsOffKeyboard() const;

private:
    void centreOnScreen();
    void raise();
    void followPractice();
    void updateFocusPolicy();
    bool practicePanelIsActive() const;

    QQmlEngine &m_engine;
    QPointer<GlobalHotkeyService> m_hotkeys;
    std::unique_ptr<OnboardingWindowModel> m_model;
    KeyEventRouter m_keys;
    QPointer<QQuickWindow> m_window;
    bool m_dismissing = false;
    QMetaObject::Connection m_practicePanel;
};
