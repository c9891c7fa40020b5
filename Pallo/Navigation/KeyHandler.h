#pragma once

#include "Pallo/Navigation/KeyEventRouter.h"
#include "Pallo/Navigation/KeyTable.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

// A screen's key registration, declared in its QML so that it lives exactly as long as the screen:
//
//     KeyHandler { router: keys; priority: KeyHandler.ScreenPriority; target: viewModel }
//
// It registers with `router` once the component is complete and unregisters when destroyed, as
// Qt's own Shortcut does. Every key offered to it goes to the current `target`, a view model
// implementing `KeyTarget`; without one it passes, and so it does while the item it is declared
// in is hidden (a screen being unloaded, which a Loader hides at once and destroys later). The
// priority is fixed by the registration: changing it later takes effect only with a new router.
// Setting another router moves the registration there (it is then the newest among its
// priority). Main thread.
class KeyHandler : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(KeyEventRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(int priority READ priority WRITE setPriority NOTIFY priorityChanged)
    // A QObject implementing KeyTarget.
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    // The named priorities of KeyPriority, for QML.
    enum Priority {
        OverlayPriority = KeyPriority::overlay,
        EditorPriority = KeyPriority::editor,
        ScreenPriority = KeyPriority::screen,
        PanelPriority = KeyPriority::panel,
    };
    Q_ENUM(Priority)

    explicit KeyHandler(QObject *parent = nullptr);
    ~KeyHandler() override;

    KeyEventRouter *router() const { return m_router; }
    void setRouter(KeyEventRouter *router);
    int priority() const { return m_priority; }
    void setPriority(int priority);
    QObject *target() const { return m_target; }
    void setTarget(QObject *target);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void routerChanged();
    void priorityChanged();
    void targetChanged();

private:
    void registerWithRouter();
    void unregisterFromRouter();
    KeyResult forward(const KeyEvent &event);

    QPointer<KeyEventRouter> m_router;
    QPointer<QObject> m_target;
    int m_priority = 0;
    bool m_complete = false;
    std::optional<KeyEventRouter::Registration> m_registration; // with m_router
};
