#include "Pallo/AI/AIScreens.h"

#include "Pallo/AI/CaptureViewModel.h"
#include "Pallo/AI/EnrichViewModel.h"
#include "Pallo/AI/ProposalReviewViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"

#include <QQmlEngine>

namespace AIScreens {

QVariantMap properties(AppEnvironment &env, const Route &route)
{
    QObject *model = nullptr;
    if (const auto *capture = route.as<Route::Capture>()) {
        model = new CaptureViewModel(env, capture->personID);
    } else if (const auto *enrich = route.as<Route::Enrich>()) {
        model = new EnrichViewModel(env, enrich->id);
    } else if (const auto *review = route.as<Route::Review>()) {
        model = new ProposalReviewViewModel(env, review->proposal);
    } else {
        return {};
    }
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return {{QStringLiteral("model"), QVariant::fromValue(model)},
            {QStringLiteral("keys"), QVariant::fromValue(&env.keys())}};
}

} // namespace AIScreens
