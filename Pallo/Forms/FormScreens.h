#pragma once

#include "Pallo/Navigation/Route.h"

#include <QVariantMap>

class AppEnvironment;
class FormModelHolder;

// The required properties of the editors' screens: the route's view model (made once while the
// route stays on the stack), the router and the key router.
namespace FormScreens {
QVariantMap properties(AppEnvironment &env, FormModelHolder &holder, const Route &route);
} // namespace FormScreens
