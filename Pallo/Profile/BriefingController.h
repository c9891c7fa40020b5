#pragma once

#include "Pallo/Navigation/RouteToken.h"
#include "Pallo/Profile/ProfileAction.h"
#include "PalloCore/AI/AITypes.h"
#include "PalloCore/Records/BriefingCache.h"
#include "PalloCore/Records/Profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class AIService;
class AppRouter;
class ProfileSyncEngine;
class ProfileViewModel;
class SettingsStore;

// The person page's briefing card and drafts: the briefing request and its progress, whether a
// stored briefing is current and who wrote it, and the message and email drafts. Owned by the
// page's model, whose person, clock, clipboard and banners it uses. Main thread.
//
// A late answer (briefing or draft) is used only while the screen that asked is still on top
// (ProfileViewModel::answerStillWanted). The draft banner's "open the messaging app" acts only
// while the page that showed it is on top, and leaves with that page.
class BriefingController : public QObject {
    Q_OBJECT

public:
    enum class BriefingPhase { failed, idle, loading };
    Q_ENUM(BriefingPhase)

    // Progress of the briefing request: idle, loading, or failed with the user-facing text.
    struct BriefingState {
        BriefingPhase phase = BriefingPhase::idle;
        QString message; // only for failed

        static BriefingState idle() { return {}; }
        static BriefingState loading() { return {BriefingPhase::loading, {}}; }
        static BriefingState failed(const QString &message) { return {BriefingPhase::failed, message}; }
        friend bool operator==(const BriefingState &a, const BriefingState &b)
        {
            return a.phase == b.phase && (a.phase != BriefingPhase::failed || a.message == b.message);
        }
    };

    // Whether the shown briefing left this computer and which provider wrote it.
    struct Provenance {
        bool leftDevice = false;
        QString providerName;
        friend bool operator==(const Provenance &, const Provenance &) = default;
    };

    BriefingController(ProfileViewModel &page, AIService &ai, ProfileSyncEngine &sync, AppRouter &router,
                       SettingsStore &settings, QObject *parent = nullptr);

    const BriefingState &briefingState() const { return m_briefingState; }
    // Announces only a real change.
    void setBriefingState(const BriefingState &state);
    // The text of a failed request; empty in the other states.
    QString briefingFailure() const { return m_briefingState.message; }

    // The briefing card's item: none, "briefing" or "briefing-provider".
    QList<SelectableItem> briefingItems() const;
    // The stored briefing when it was written for the person as they are now, by the provider in
    // use.
    std::optional<BriefingCache> freshBriefingCache() const;
    // The cloud provider is chosen and the person is kept from it.
    bool isBlockedFromCloudAI() const;
    Provenance briefingProvenance() const;

    // Writes a briefing (a new one when a fresh one is shown) and stores it on the record; a
    // failure ends in briefingState failed.
    [[nodiscard]] QCoro::Task<void> generateBriefing();
    // Drafts a text message onto the clipboard and offers to open the messaging app.
    [[nodiscard]] QCoro::Task<void> draftMessage();
    [[nodiscard]] QCoro::Task<void> openMessages();
    // Drafts an email and opens it in the email app.
    [[nodiscard]] QCoro::Task<void> draftEmail();
    void startBriefing();
    void startDraftEmail();

Q_SIGNALS:
    void briefingStateChanged();

private:
    // The model's draft for the person, or nothing once its failure was shown as a banner.
    [[nodiscard]] QCoro::Task<std::optional<QString>> requestDraft(Profile person, Channel channel);
    // The draft banner's page left the top: the banner goes with it.
    void dropDraftBanner();

    ProfileViewModel &m_page;
    AIService &m_ai;
    ProfileSyncEngine &m_sync;
    AppRouter &m_router;
    SettingsStore &m_settings;
    BriefingState m_briefingState;
    // The shown draft banner and the page it acts for; the banner goes when that page does.
    std::optional<QUuid> m_draftBanner;
    std::optional<RouteToken> m_draftPage;
};
