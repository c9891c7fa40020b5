#pragma once

#include "Pallo/Navigation/Route.h"

#include <QPointer>
#include <QtGlobal>

#include <memory>

class AppRouter;
class QObject;

// The stack entry a screen was made for: the router's top route when the token is made. It stays
// valid while that very entry is on top; the first change of the stack that leaves another entry
// on top (a push over it, a pop, a reset) ends it for good, also when an equal route later comes
// back on top (that is another screen). Work that outlives a user's wait (an AI answer, a record
// write) asks isOnTop() before it navigates or acts, so it never pops or covers a screen the user
// opened meanwhile, nor acts on a screen that is no longer shown. Main thread; `owner` bounds the
// watch; without one the watch lasts as long as the token and its copies.
class RouteToken {
public:
    explicit RouteToken(AppRouter &router, QObject *owner = nullptr);
    // The entry of `route` when it is the router's top route now; a token that was never on top
    // otherwise (a screen acting while covered).
    RouteToken(AppRouter &router, const Route &route, QObject *owner = nullptr);

    bool isOnTop() const;
    // The route the token was made for.
    const Route &route() const { return m_route; }

private:
    QPointer<AppRouter> m_router;
    Route m_route;
    qsizetype m_depth = 0;
    std::shared_ptr<bool> m_left = std::make_shared<bool>(false);
    std::shared_ptr<QObject> m_watch; // the watch's context when no owner was given
};
