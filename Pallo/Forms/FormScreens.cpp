/*
 * Registers one factory for each of six route kinds, so that a route can be turned into its view
 * model. A factory reads what it needs from the route's payload and takes its services from the
 * environment. The lambdas hold the environment by reference, so it must still exist whenever a
 * factory runs.
 */
#include "Pallo/Forms/FormScreens.h"

#include "Pallo/Forms/ContactFormViewModel.h"
#include "Pallo/Forms/InteractionEditorViewModel.h"
#include "Pallo/Forms/LogInteractionViewModel.h"
#include "Pallo/Forms/ManageTagsViewModel.h"
#include "Pallo/Forms/QuickLinkFormViewModel.h"
#include "Pallo/Moments/MomentCaptureViewModel.h"
#include "Pallo/Navigation/RouteModels.h"
#include "Pallo/Shell/AppEnvironment.h"

namespace FormScreens {

void addModels(RouteModels &models, AppEnvironment &env)
{
    // The result of as() is dereferenced unchecked, so the kind registered and the payload type
    // read must belong together.
    models.add(Route::Kind::contactForm, [&env](const Route &route) {
        return new ContactFormViewModel(env.sync(), env.tags(), env.router(), route.as<Route::ContactForm>()->mode);
    });
    models.add(Route::Kind::quickLinkForm, [&env](const Route &route) {
        const auto *form = route.as<Route::QuickLinkForm>();
        return new QuickLinkFormViewModel(env.sync(), env.router(), form->personID, form->linkID);
    });
    models.add(Route::Kind::logInteraction, [&env](const Route &route) {
        return new LogInteractionViewModel(env.sync(), env.router(), route.as<Route::LogInteraction>()->id);
    });
    models.add(Route::Kind::editInteraction, [&env](const Route &route) {
        const auto *form = route.as<Route::EditInteraction>();
        return new InteractionEditorViewModel(env.sync(), env.router(), form->personID, form->interactionID);
    });
    models.add(Route::Kind::manageTags, [&env](const Route &) { return new ManageTagsViewModel(env.sync(), env.tags(), env.router()); });
    models.add(Route::Kind::momentCapture, [&env](const Route &route) {
        const MomentCandidate &candidate = route.as<Route::MomentCapture>()->candidate;
        // The name is looked up once, when the model is made; without a profile the capture model
        // gets an empty name.
        const std::optional<Profile> person = env.sync().profile(candidate.profileID);
        return new MomentCaptureViewModel(env.moments(), env.router(), candidate,
                                          person ? person->person->displayName() : QString());
    });
}

} // namespace FormScreens
