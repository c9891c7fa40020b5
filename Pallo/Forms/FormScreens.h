#pragma once

class AppEnvironment;
class RouteModels;

// The editors' models: one factory per editor route, each model kept while its route stays on
// the stack (RouteModels).
namespace FormScreens {
void addModels(RouteModels &models, AppEnvironment &env);
} // namespace FormScreens
