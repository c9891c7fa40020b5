#include "Pallo/Forms/FormScreens.h"

#include "Pallo/Forms/ContactFormViewModel.h"
#include "Pallo/Forms/FormModelHolder.h"
#include "Pallo/Forms/InteractionEditorViewModel.h"
#include "Pallo/Forms/LogInteractionViewModel.h"
#include "Pallo/Forms/ManageTagsViewModel.h"
#include "Pallo/Forms/QuickLinkFormViewModel.h"
#include "Pallo/Moments/MomentCaptureViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"

namespace FormScreens {

namespace {

QObject *modelFor(AppEnvironment &env, FormModelHolder &holder, const Route &route)
{
    if (const auto *form = route.as<Route::ContactForm>()) {
        return &holder.model<ContactFormViewModel>(
            route, [&] { return new ContactFormViewModel(env, form->mode); });
    }
    if (const auto *form = route.as<Route::QuickLinkForm>()) {
        return &holder.model<QuickLinkFormViewModel>(
            route, [&] { return new QuickLinkFormViewModel(env, form->personID, form->linkID); });
    }
    if (const auto *form = route.as<Route::LogInteraction>()) {
        return &holder.model<LogInteractionViewModel>(
            route, [&] { return new LogInteractionViewModel(env, form->id); });
    }
    if (const auto *form = route.as<Route::EditInteraction>()) {
        return &holder.model<InteractionEditorViewModel>(
            route, [&] { return new InteractionEditorViewModel(env, form->personID, form->interactionID); });
    }
    if (route.as<Route::ManageTags>()) {
        return &holder.model<ManageTagsViewModel>(route, [&] { return new ManageTagsViewModel(env); });
    }
    if (const auto *moment = route.as<Route::MomentCapture>()) {
        return &holder.model<MomentCaptureViewModel>(route, [&] {
            const std::optional<Profile> person = env.sync().profile(moment->candidate.profileID);
            return new MomentCaptureViewModel(env.moments(), env.router(), moment->candidate,
                                              person ? person->person.displayName() : QString());
        });
    }
    return nullptr;
}

} // namespace

QVariantMap properties(AppEnvironment &env, FormModelHolder &holder, const Route &route)
{
    return {{QStringLiteral("model"), QVariant::fromValue(modelFor(env, holder, route))},
            {QStringLiteral("router"), QVariant::fromValue(&env.router())},
            {QStringLiteral("keys"), QVariant::fromValue(&env.keys())}};
}

} // namespace FormScreens
