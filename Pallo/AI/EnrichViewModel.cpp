#include "Pallo/AI/EnrichViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

EnrichViewModel::EnrichViewModel(AppEnvironment &env, QString personID, QObject *parent)
    : AITextForm(env, parent), m_personID(std::move(personID))
{
    connect(&env.sync(), &ProfileSyncEngine::dataVersionChanged, this, &AITextForm::titleChanged);
}

QString EnrichViewModel::title() const
{
    const std::optional<Profile> profile = m_env.sync().profile(m_personID);
    return profile ? tr("Enrich %1").arg(profile->displayName()) : tr("Enrich this contact");
}

QString EnrichViewModel::submitTitle() const { return isWorking() ? tr("Reading…") : tr("Extract"); }

QCoro::Task<void> EnrichViewModel::run()
{
    if (!canSubmit() || isWorking()) {
        co_return;
    }
    std::optional<Profile> profile = m_env.sync().profile(m_personID);
    if (!profile) {
        co_return;
    }
    setWorking(true);
    const QPointer<EnrichViewModel> self(this);
    const QPointer<AppRouter> router(&m_env.router());
    const QString pasted = Text::trimmed(text());
    try {
        Proposal proposal = co_await m_env.ai().enrichProposal(pasted, std::move(*profile));
        if (!self) {
            co_return;
        }
        self->setWorking(false);
        if (!self->isOnTop()) {
            co_return;
        }
        router->pop();
        router->push(Route::review(proposal));
    } catch (...) {
        const QString message = currentExceptionMessage();
        if (router) {
            showFailure(*router, message);
        }
        if (self) {
            self->setWorking(false);
        }
    }
}
