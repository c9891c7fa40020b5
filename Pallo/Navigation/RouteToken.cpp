/*
 * Latches a shared flag at the first stackChanged that finds the router's top route or stack size
 * different from those recorded at construction.
 */
#include "Pallo/Navigation/RouteToken.h"

#include "Pallo/Navigation/AppRouter.h"

RouteToken::RouteToken(AppRouter &router, QObject *owner)
    : m_router(&router), m_route(router.current()), m_depth(router.stack().size())
{
    if (!owner) {
        m_watch = std::make_shared<QObject>();
        owner = m_watch.get();
    }
    QObject::connect(&router, &AppRouter::stackChanged, owner,
                     [router = &router, route = m_route, depth = m_depth, left = m_left] {
                         // Size matters too: an equal route pushed on top still ends the token.
                         if (router->stack().size() != depth || router->current() != route) {
                             *left = true;
                         }
                     });
}

RouteToken::RouteToken(AppRouter &router, const Route &route, QObject *owner) : RouteToken(router, owner)
{
    // The delegated constructor recorded the current top, so a mismatch here ends the token
    // immediately.
    if (m_route != route) {
        *m_left = true;
    }
}

bool RouteToken::isOnTop() const
{
    return m_router && !*m_left && m_router->stack().size() == m_depth && m_router->current() == m_route;
}
