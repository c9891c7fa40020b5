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
    co_await finish(m_env.ai().enrichProposal(Text::trimmed(text()), std::move(*profile)),
                    [](AppRouter &router, Proposal proposal) {
                        router.pop();
                        router.push(Route::review(proposal));
                    });
}
