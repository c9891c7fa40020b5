/*
 * Sends pasted text with a person's profile to the AI service and replaces the form with the
 * review of the answer. Unlike quick capture it needs a loaded profile, which is looked up by id
 * for the title and again when the request starts.
 */
#include "Pallo/AI/EnrichViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

EnrichViewModel::EnrichViewModel(ProfileSyncEngine &sync, AIService &ai, SettingsStore &settings, AppRouter &router,
                                 QString personID, QObject *parent)
    : AITextForm(router, ai, settings, parent), m_sync(sync), m_personID(std::move(personID))
{
    connect(&sync, &ProfileSyncEngine::dataVersionChanged, this, &AITextForm::titleChanged);
}

QString EnrichViewModel::title() const
{
    const std::optional<Profile> profile = m_sync.profile(m_personID);
    return profile ? tr("Enrich %1").arg(profile->displayName()) : tr("Enrich this contact");
}

QString EnrichViewModel::submitTitle() const { return isWorking() ? tr("Reading…") : tr("Extract"); }

QCoro::Task<void> EnrichViewModel::run()
{
    if (!canSubmit() || isWorking()) {
        co_return;
    }
    // The lookup comes before setWorking(), so returning without a profile cannot leave the form
    // marked as working.
    std::optional<Profile> profile = m_sync.profile(m_personID);
    if (!profile) {
        co_return;
    }
    setWorking(true);
    co_await finish(m_ai.enrichProposal(Text::trimmed(text()), std::move(*profile)),
                    [](AppRouter &router, Proposal proposal) {
                        // Uses only the router it is handed, not the model, whose route is popped
                        // here.
                        router.pop();
                        router.push(Route::review(proposal));
                    });
}
