#include "Pallo/Navigation/KeyHandler.h"

#include "Pallo/Navigation/KeyTarget.h"

#include <QQmlInfo>
#include <QQuickItem>

KeyHandler::KeyHandler(QObject *parent) : QObject(parent) {}

KeyHandler::~KeyHandler() { unregisterFromRouter(); }

void KeyHandler::setRouter(KeyEventRouter *router)
{
    if (router == m_router) {
        return;
    }
    unregisterFromRouter();
    m_router = router;
    registerWithRouter();
    Q_EMIT routerChanged();
}

void KeyHandler::setPriority(int priority)
{
    if (priority != m_priority) {
        m_priority = priority;
        Q_EMIT priorityChanged();
    }
}

void KeyHandler::setTarget(QObject *target)
{
    if (target == m_target) {
        return;
    }
    if (target && !qobject_cast<KeyTarget *>(target)) {
        qmlWarning(this) << "target " << target->metaObject()->className()
                         << " does not implement KeyTarget: its keys pass";
    }
    m_target = target;
    Q_EMIT targetChanged();
}

void KeyHandler::componentComplete()
{
    m_complete = true;
    registerWithRouter();
}

void KeyHandler::registerWithRouter()
{
    if (!m_complete || !m_router || m_registration) {
        return;
    }
    // Held weakly: a handler may be offered one more key while its screen is being destroyed.
    m_registration =
        m_router->registerHandler(m_priority, [self = QPointer<KeyHandler>(this)](const KeyEvent &event) {
            return self ? self->forward(event) : KeyResult::pass;
        });
}

void KeyHandler::unregisterFromRouter()
{
    if (m_registration && m_router) {
        m_router->unregister(*m_registration);
    }
    m_registration.reset();
}

KeyResult KeyHandler::forward(const KeyEvent &event)
{
    // A Loader hides the screen it unloads at once and destroys it only at the next turn of the
    // event loop: keys the desktop delivered together with the one that closed it (Escape, then
    // Ctrl+J) come before that, and belong to the screen shown now, not to the one leaving.
    for (QObject *owner = parent(); owner; owner = owner->parent()) {
        if (const auto *item = qobject_cast<const QQuickItem *>(owner)) {
            if (!item->isVisible()) {
                return KeyResult::pass;
            }
            break;
        }
    }
    KeyTarget *target = qobject_cast<KeyTarget *>(m_target.data());
    return target ? target->handleKey(event) : KeyResult::pass;
}
