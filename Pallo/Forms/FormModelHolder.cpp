/*
 * Keeps one model per route and, each time the router's stack changes, gives up those whose route
 * is no longer on it.
 */
#include "Pallo/Forms/FormModelHolder.h"

#include "Pallo/Navigation/AppRouter.h"

FormModelHolder::FormModelHolder(AppRouter &router, QObject *parent) : QObject(parent), m_router(router)
{
    connect(&m_router, &AppRouter::stackChanged, this, &FormModelHolder::releaseGone);
}

FormModelHolder::~FormModelHolder() = default;

void FormModelHolder::adopt(const Route &route, QObject *model)
{
    // Reached when the route has no usable model of the requested type; a displaced one is deleted
    // through the event loop.
    if (QObject *previous = m_models.take(route)) {
        previous->deleteLater();
    }
    model->setParent(this);
    m_models.insert(route, model);
}

void FormModelHolder::releaseGone()
{
    const QList<Route> &stack = m_router.stack();
    for (auto it = m_models.begin(); it != m_models.end();) {
        if (!stack.contains(it.key())) {
            // Later: the model may be the one whose save popped its route.
            if (it.value()) {
                it.value()->deleteLater();
            }
            it = m_models.erase(it);
        } else {
            ++it;
        }
    }
}
