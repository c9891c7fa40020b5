#pragma once

#include "Pallo/Navigation/Route.h"

#include <QVariantMap>

class AppEnvironment;

namespace AIScreens {

// The required properties of the capture, enrich and review screens for `route`, the router's
// top route: a new view model for this screen instance (the QML engine owns it and collects it
// after the screen is gone; a request it started may still be running then, and drops its
// answer), and the key router. Empty for any other kind of route.
QVariantMap properties(AppEnvironment &env, const Route &route);

} // namespace AIScreens
