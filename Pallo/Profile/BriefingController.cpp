/*
 * Runs the AI requests of a person's page as coroutines. Each request checks that AI is on, takes
 * the person as they are now, notes the asking page in a RouteToken and waits; the answer is used
 * only if this object still exists and the page still wants it. A briefing is stored through the
 * sync engine, with its progress and failure kept in m_briefingState. Drafts go to the clipboard
 * or the email app, and their failures to banners.
 */
#include "Pallo/Profile/BriefingController.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Navigation/BannerState.h"
#include "Pallo/Profile/ProfileActions.h"
#include "Pallo/Profile/ProfileKeys.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/LinkRouter.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kDraftBannerTimeout = 4s;

} // namespace

BriefingController::BriefingController(ProfileViewModel &page, AIService &ai, ProfileSyncEngine &sync,
                                       AppRouter &router, SettingsStore &settings, QObject *parent)
    : QObject(parent), m_page(page), m_ai(ai), m_sync(sync), m_router(router), m_settings(settings)
{
    // The page of a draft banner can lose the top with any change of the stack, so the check runs
    // on each one.
    connect(&router, &AppRouter::stackChanged, this, &BriefingController::dropDraftBanner);
}

void BriefingController::setBriefingState(const BriefingState &state)
{
    if (m_briefingState == state)
        return;
    m_briefingState = state;
    Q_EMIT briefingStateChanged();
}

// The order of the tests decides: a person kept from the cloud gets the provider item whatever the
// phase, and a running request gets no item, so the card cannot ask twice.
QList<SelectableItem> BriefingController::briefingItems() const
{
    if (!m_ai.isEnabled())
        return {};
    if (isBlockedFromCloudAI()) {
        const ProfileAction action = ProfileAction::changeAIProvider();
        return {{action.id(), action, tr("Choose a different AI provider")}};
    }
    const ProfileAction action = ProfileAction::generateBriefing();
    switch (m_briefingState.phase) {
    case BriefingPhase::loading: return {};
    case BriefingPhase::failed: return {{action.id(), action, tr("Try the briefing again")}};
    case BriefingPhase::idle: break;
    }
    return {{action.id(), action,
             freshBriefingCache() ? tr("Write a new briefing")
                                  : tr("Write a briefing about %1").arg(m_page.displayName())}};
}

std::optional<BriefingCache> BriefingController::freshBriefingCache() const
{
    const std::optional<Profile> current = m_page.profile();
    if (!current || !current->record->briefingCache)
        return std::nullopt;
    const BriefingCache &cache = *current->record->briefingCache;
    // An edit that changes the person's hash makes the stored briefing stale by itself; nothing
    // has to delete it.
    if (cache.contentHash != current->contentHash())
        return std::nullopt;
    const std::shared_ptr<AIProvider> provider = m_ai.provider();
    // The model's name is compared, not the provider's, so changing the model also makes the
    // briefing stale. Without a provider nothing counts as fresh.
    if (!provider || cache.model != provider->modelName())
        return std::nullopt;
    // One stored before answers lost their hidden controls shows without them.
    BriefingCache shown = cache;
    // Only the copy handed out is changed, so the stored text keeps its hash and its wording.
    shown.summary = Text::withoutHiddenControls(shown.summary);
    shown.opener = Text::withoutHiddenControls(shown.opener);
    return shown;
}

bool BriefingController::isBlockedFromCloudAI() const
{
    const std::shared_ptr<AIProvider> provider = m_ai.provider();
    return provider && provider->leavesDevice() && m_page.record().aiCloudOptOut;
}

// A fresh briefing is labelled with the provider that wrote it, even if another one is chosen by
// now. The current choice is named only when there is no fresh briefing or it carries no provider
// name.
BriefingController::Provenance BriefingController::briefingProvenance() const
{
    const std::optional<BriefingCache> fresh = freshBriefingCache();
    if (fresh && !fresh->providerName.isEmpty()) {
        // Stored before a server elsewhere was named by its host: where it was is not known.
        if (fresh->leftDevice && fresh->providerName == LocalModelProvider::localName())
            return {true, LocalModelProvider::unknownServerName()};
        return {fresh->leftDevice, fresh->providerName};
    }
    const std::shared_ptr<AIProvider> provider = m_ai.provider();
    return {provider && provider->leavesDevice(), AIService::chosenProviderName(m_settings)};
}

void BriefingController::startBriefing() { spawn(generateBriefing(), this, m_router, BannerStyle::warning); }

void BriefingController::startDraftEmail() { spawn(draftEmail(), this, m_router, BannerStyle::warning); }

QCoro::Task<void> BriefingController::generateBriefing()
{
    const bool regenerate = freshBriefingCache().has_value();
    // The loading phase doubles as the lock: it is set before the first co_await, so a second call
    // on the main thread returns here until the first one has ended.
    if (!m_ai.isEnabled() || isBlockedFromCloudAI() || m_briefingState.phase == BriefingPhase::loading)
        co_return;
    std::optional<Profile> copy = m_page.profile();
    if (!copy)
        co_return;
    if (regenerate)
        copy->record.edit().briefingCache.reset();
    setBriefingState(BriefingState::loading());
    // Taken once, before the wait, so the request and the cache are given the same time however
    // long the answer takes.
    const QDateTime startedAt = m_page.now();
    // The provider that answers is the one chosen now: the cache names it even when the choice
    // changes while the request runs.
    const std::shared_ptr<AIProvider> provider = m_ai.provider();
    const RouteToken asker(m_router);
    const QString profileID = m_page.profileID();
    // The object can be destroyed during a wait. The QPointer is then null, and no member may be
    // touched before it has been checked.
    QPointer<BriefingController> self(this);
    // A failure is shown on the card, not in a banner.
    std::optional<BriefingState> failure;
    // Refers to a local of this coroutine, which stays alive in its frame across both waits below;
    // the sink must not be kept any longer than that.
    const ErrorSink toCard = [&failure](const QString &message) { failure = BriefingState::failed(message); };
    const std::optional<Briefing> briefing = co_await reported(m_ai.briefing(*copy, startedAt), toCard);
    if (!self)
        co_return;
    if (briefing) {
        if (!m_page.answerStillWanted(asker)) {
            // Returning without this would leave the phase at loading, where the card offers no
            // item and each later request is refused.
            setBriefingState(BriefingState::idle());
            co_return;
        }
        // Made from the copy that was sent, not from the person as they are now, who may have been
        // edited during the wait.
        const BriefingCache cache = AIService::briefingCache(*briefing, *copy, startedAt, provider.get());
        // The change sets a single field of the stored record, so edits made to other fields
        // during the request are not overwritten.
        co_await reported(
            m_sync.updateRecord(profileID, [cache](PalloRecord &stored) { stored.briefingCache = cache; }),
            toCard);
    }
    // Saving was a second wait, so the object is checked again. A failed save is reported through
    // the same sink and ends in the failed phase too; without a failure the phase returns to idle.
    if (self)
        setBriefingState(failure.value_or(BriefingState::idle()));
}

QCoro::Task<void> BriefingController::draftMessage()
{
    if (!m_ai.isEnabled())
        co_return;
    const std::optional<Profile> current = m_page.profile();
    if (!current)
        co_return;
    const RouteToken asker(m_router);
    QPointer<BriefingController> self(this);
    const std::optional<QString> text = co_await requestDraft(*current, Channel::message);
    if (!self || !text || !m_page.answerStillWanted(asker))
        co_return;
    m_page.copy(*text);
    BannerState banner = BannerState::info(tr("Draft copied. Paste it in your messaging app."));
    banner.actionTitle = tr("Open your messaging app");
    banner.actionShortcut = ProfileKeys::table().cap(ProfileKeys::Action::undo);
    banner.timeout = kDraftBannerTimeout;
    // The button can be pressed after the controller is gone or after a move to another page. The
    // first case does nothing; the second only dismisses the banner, because the messaging app
    // opens only for the page that asked.
    banner.action = [self, asker] {
        if (!self)
            return;
        self->m_router.dismissBanner();
        if (asker.isOnTop())
            spawn(self->openMessages(), self.data(), self->m_router, BannerStyle::warning);
    };
    // The id has to be read before the banner is moved into showBanner(). With the page noted
    // beside it, dropDraftBanner() can later find this very banner.
    m_draftBanner = banner.id;
    m_draftPage = asker;
    m_router.showBanner(std::move(banner));
}

void BriefingController::dropDraftBanner()
{
    if (!m_draftPage || m_draftPage->isOnTop())
        return;
    // Another banner may have taken the draft's place by now; comparing ids leaves that one
    // standing. The draft is forgotten either way, so later stack changes return at the first
    // test.
    if (m_router.banner() && m_router.banner()->id == m_draftBanner)
        m_router.dismissBanner();
    m_draftPage.reset();
    m_draftBanner.reset();
}

QCoro::Task<std::optional<QString>> BriefingController::requestDraft(Profile person, Channel channel)
{
    return reported(m_ai.draft(std::move(person), channel, std::nullopt), m_router, BannerStyle::warning);
}

QCoro::Task<void> BriefingController::openMessages()
{
    const std::optional<Profile> current = m_page.profile();
    const std::optional<QString> handle = current ? current->messagesHandle() : std::nullopt;
    // No person, no handle, or a handle that isPresent() turns down all lead to an empty URL,
    // which openLink() receives together with the sentence for that case.
    const std::optional<QUrl> url = Text::isPresent(handle) ? LinkRouter::messagesURL(*handle) : std::nullopt;
    co_await m_page.actions().openLink(url, tr("No message handle for %1.").arg(m_page.displayName()),
                                       Interaction::Kind::message, tr("Opened messaging app"));
}

QCoro::Task<void> BriefingController::draftEmail()
{
    if (!m_ai.isEnabled())
        co_return;
    const std::optional<Profile> current = m_page.profile();
    if (!current)
        co_return;
    const std::optional<QString> email = current->email();
    // Checked before the model is asked, so no request is spent on a draft that has nobody to go
    // to.
    if (!Text::isPresent(email)) {
        m_router.showBanner(BannerState::warning(tr("No email address for %1.").arg(m_page.displayName())));
        co_return;
    }
    const RouteToken asker(m_router);
    QPointer<BriefingController> self(this);
    const std::optional<QString> text = co_await requestDraft(*current, Channel::email);
    if (!self || !text || !m_page.answerStillWanted(asker))
        co_return;
    // Serves two failures: no URL could be built from the draft, or openLink() could not use the
    // one it was given.
    const QString cannotOpen = tr("That draft could not be opened in your email app.");
    const std::optional<QUrl> url = LinkRouter::mailURL(*email, std::nullopt, *text);
    if (!url) {
        m_router.showBanner(BannerState::warning(cannotOpen));
        co_return;
    }
    co_await m_page.actions().openLink(url, cannotOpen, Interaction::Kind::email, tr("Opened email"));
}
