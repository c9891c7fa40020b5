/*
 * Sends a quick note to the AI service and hands the answer to the review screen. The person is
 * optional and is looked up by id in the sync engine each time, so title, name and request use the
 * profile as loaded at that moment.
 */
#include "Pallo/AI/CaptureViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

CaptureViewModel::CaptureViewModel(ProfileSyncEngine &sync, AIService &ai, SettingsStore &settings, AppRouter &router,
                                   std::optional<QString> personID, Clock now, QObject *parent)
    : AITextForm(router, ai, settings, parent), m_sync(sync), m_personID(std::move(personID)), m_now(std::move(now))
{
    // The title and the person row follow the live list.
    connect(&sync, &ProfileSyncEngine::dataVersionChanged, this, &AITextForm::titleChanged);
}

std::optional<Profile> CaptureViewModel::person() const
{
    return m_personID ? m_sync.profile(*m_personID) : std::nullopt;
}

std::optional<QString> CaptureViewModel::personName() const
{
    const std::optional<Profile> profile = person();
    return profile ? std::optional<QString>(profile->displayName()) : std::nullopt;
}

QString CaptureViewModel::title() const
{
    const std::optional<QString> name = personName();
    return name ? tr("Capture for %1").arg(*name) : tr("Quick capture");
}

QString CaptureViewModel::submitTitle() const { return isWorking() ? tr("Parsing…") : tr("Parse"); }

QCoro::Task<void> CaptureViewModel::run()
{
    if (!canSubmit() || isWorking()) {
        co_return;
    }
    setWorking(true);
    // The trimmed note, the profile and the time are all taken here, so later edits do not reach
    // the running request.
    co_await finish(m_ai.captureProposal(Text::trimmed(text()), person(), m_now()),
                    [](AppRouter &router, AIService::CaptureProposal answer) {
                        // The name has to be with the router before the review model is made, as
                        // its constructor reads and clears it. Popping first puts the review in
                        // this screen's place.
                        router.setPendingSuggestedName(answer.suggestedName);
                        router.pop();
                        router.push(Route::review(answer.proposal));
                    });
}
