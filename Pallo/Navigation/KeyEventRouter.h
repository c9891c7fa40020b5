#pragma once

#include "Pallo/Navigation/KeyEvent.h"

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWindow>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

class QKeyEvent;

// The one place where the key presses of the panel window are seen before any item of it (a
// focused text field included): screens register handlers with a priority, and each press is
// offered to them, highest priority first and the newest first among equal priorities, until one
// answers handled; the press is then consumed. A press nobody handles reaches the window as usual.
// Each environment owns one.
//
// Routing needs both a target window and install(). The router filters the target's
// ShortcutOverride and KeyPress events: a press is dispatched once, at its ShortcutOverride when
// one comes first, and a handled press accepts that override, so neither the focused item nor a
// shortcut of the window takes it, and its KeyPress is consumed. Key releases and presses of
// modifier keys alone are never offered; auto-repeated presses are, like first presses. Input
// methods see keys before the window does, so composing text is untouched.
//
// An open pop-up that holds the keyboard (a menu) has it as a desktop menu does: while the
// target's active focus is inside one, no press but Ctrl+Q and Ctrl+, (quitting and the settings,
// as over any screen) is offered to the handlers, and each reaches the pop-up as it would without
// the router (Up, Down, Return, Space choose a menu's entry; Escape closes it and nothing else).
// Once it has closed, the handlers are offered every press again.
//
// Main thread. Handlers must not throw.
class KeyEventRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each environment owns its key router.")

public:
    using Handler = std::function<KeyResult(const KeyEvent &)>;

    // One registration: a new id each time, and the priority it was made with.
    struct Registration {
        QUuid id;
        int priority = 0;
        friend bool operator==(const Registration &, const Registration &) = default;
    };

    explicit KeyEventRouter(QObject *parent = nullptr);
    ~KeyEventRouter() override;

    // Adds `handler` in front of every handler of a lower or equal priority.
    Registration registerHandler(int priority, Handler handler);
    // Removes the handler registered with `registration.id` (the priority is not compared);
    // nothing when there is none.
    void unregister(const Registration &registration);
    // Offers `event` to the handlers in order, on a copy of the list taken when dispatch begins: a
    // handler registered or unregistered meanwhile neither joins nor leaves this dispatch. Handled
    // at the first handler that answers handled; pass when all pass or there are none.
    KeyResult dispatch(const KeyEvent &event);

    // Starts routing the target window's presses; nothing when already installed.
    void install();
    // Stops routing; nothing when not installed.
    void uninstall();
    bool isInstalled() const { return m_installed; }

    // The window whose presses are routed, held weakly: when it is destroyed nothing is routed.
    // Its owner sets it; changing it while installed moves the routing to the new window.
    QWindow *targetWindow() const { return m_target; }
    void setTargetWindow(QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        Registration registration;
        Handler handler;
    };
    // The result of a press dispatched at its ShortcutOverride, for its KeyPress.
    struct Dispatched {
        KeyEvent event;
        KeyResult result;
    };

    void attach();
    void detach();
    bool routePress(QKeyEvent *keyEvent, bool isOverride);
    // Whether an open pop-up holds the target's active focus.
    bool popupHoldsKeyboard() const;

    QList<Entry> m_entries; // descending priority; newest first among equals
    QPointer<QWindow> m_target;
    QPointer<QWindow> m_filtered; // the window the filter is installed on
    bool m_installed = false;
    std::optional<Dispatched> m_dispatchedOverride;
};

size_t qHash(const KeyEventRouter::Registration &registration, size_t seed = 0);
