#pragma once

class AppEnvironment;
class RouteModels;

// The models of the capture, enrich and review screens: one factory per route kind, each model
// kept while its route stays on the stack (RouteModels). A request a model started may still be
// running after its route left; it drops its answer.
namespace AIScreens {
void addModels(RouteModels &models, AppEnvironment &env);
} // namespace AIScreens
