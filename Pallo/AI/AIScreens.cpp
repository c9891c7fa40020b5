/*
 * Registers with the route models how the capture, enrich and review screens get their models:
 * each factory takes the services from the environment and the person or proposal from the route
 * it is given.
 */
#include "Pallo/AI/AIScreens.h"

#include "Pallo/AI/CaptureViewModel.h"
#include "Pallo/AI/EnrichViewModel.h"
#include "Pallo/AI/ProposalReviewViewModel.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Shell/AppEnvironment.h"

namespace AIScreens {

void addModels(RouteModels &models, AppEnvironment &env)
{
    // The factories hold the environment by reference and run later, so it has to outlive them.
    models.add(Route::Kind::capture, [&env](const Route &route) {
        return new CaptureViewModel(env.sync(), env.ai(), env.settings(), env.router(),
                                    route.as<Route::Capture>()->personID);
    });
    models.add(Route::Kind::enrich,
               [&env](const Route &route) { return new EnrichViewModel(env.sync(), env.ai(), env.settings(), env.router(), route.as<Route::Enrich>()->id); });
    models.add(Route::Kind::review, [&env](const Route &route) {
        return new ProposalReviewViewModel(env.sync(), env.tags(), env.ai(), env.settings(), env.router(),
                                           route.as<Route::Review>()->proposal);
    });
}

} // namespace AIScreens
