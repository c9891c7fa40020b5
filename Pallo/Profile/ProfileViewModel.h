#pragma once

#include "Pallo/Navigation/RouteToken.h"
#include "Pallo/Profile/ProfileAction.h"
#include "Pallo/Profile/ProfileRows.h"
#include "Pallo/Views/CircleChooser.h"
#include "PalloCore/AI/AITypes.h"
#include "PalloCore/Records/BriefingCache.h"
#include "PalloCore/Records/DateComponents.h"
#include "PalloCore/Records/Interaction.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/PhotoStore.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/QuickLink.h"
#include "PalloPlatform/Links/LinkOpener.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppEnvironment;
struct BannerState;

// The state behind one person's page. The environment caches one per contact id until its router
// is reset (AppEnvironment::profileModel()), so the page keeps its selection, choosers and
// briefing state while the panel stays open. Main thread.
//
// It keeps no copy of the person: every derived value (rows, timeline, actions, items) reads the
// current profile from the sync engine when asked, and `contentChanged` announces that any of them
// may have changed (a record, the starred list, the circle catalog, a setting, the AI switch).
// Every change of the person goes through perform() and the editors it opens.
//
// Reaching the person (message, call, mail, web mail, the drafts) is logged on the timeline, when
// automatic logging is on, only after the desktop really opened the link; when nothing on this
// computer handles that kind of link a warning banner says so and nothing is logged.
//
// The answers that come late (a briefing, a message or email draft, an imported photo) belong to
// this person and to the screen that asked: each is used only while that very screen is still on
// top, and otherwise dropped with a banner that says so. The draft banner's "open the messaging
// app" acts only while the page that showed it is on top, and leaves with that page.
class ProfileViewModel : public QObject, public CircleChooserHost {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the environment")
    Q_PROPERTY(QString profileID READ profileID CONSTANT)

    // --- Stored state (each announces only a real change) ------------------------------------
    // The full-size photo as last loaded; empty when there is none.
    Q_PROPERTY(QByteArray photo READ photoBytes NOTIFY photoChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged)
    // The app's own photo choice as last loaded.
    Q_PROPERTY(PhotoChoice photoOverride READ photoChoice NOTIFY photoOverrideChanged)
    // The id of the selected item (a ProfileAction id); empty when nothing is selected.
    Q_PROPERTY(QString selectedID READ selectedIDText WRITE setSelectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(bool isPhotoPickerPresented READ isPhotoPickerPresented WRITE setPhotoPickerPresented NOTIFY
                   isPhotoPickerPresentedChanged)
    Q_PROPERTY(bool isAddingTag READ isAddingTag WRITE setAddingTag NOTIFY isAddingTagChanged)
    Q_PROPERTY(bool showAllTimeline READ showAllTimeline WRITE setShowAllTimeline NOTIFY showAllTimelineChanged)
    Q_PROPERTY(BriefingPhase briefingState READ briefingPhase NOTIFY briefingStateChanged)
    // The text of a failed briefing request; empty unless briefingState is Failed.
    Q_PROPERTY(QString briefingFailure READ briefingFailure NOTIFY briefingStateChanged)

    // --- Derived from the current profile (NOTIFY contentChanged) ----------------------------
    Q_PROPERTY(bool exists READ exists NOTIFY contentChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY contentChanged)
    Q_PROPERTY(QString roleLine READ roleLineText NOTIFY contentChanged)
    Q_PROPERTY(QString schoolLine READ schoolLineText NOTIFY contentChanged)
    Q_PROPERTY(bool showsSchoolLine READ showsSchoolLine NOTIFY contentChanged)
    Q_PROPERTY(QString about READ about NOTIFY contentChanged)
    Q_PROPERTY(bool isStarred READ isStarred NOTIFY contentChanged)
    Q_PROPERTY(QList<ProfileCircle> circles READ circles NOTIFY contentChanged)
    Q_PROPERTY(QList<ProfileLinkRow> links READ links NOTIFY contentChanged)
    Q_PROPERTY(QList<ProfileAction> contactActions READ contactActions NOTIFY contentChanged)
    // The action the settings make primary (message, call or mail): the footer's and Enter's.
    Q_PROPERTY(ProfileAction primaryAction READ primaryAction NOTIFY contentChanged)
    Q_PROPERTY(QList<SelectableItem> selectableItems READ selectableItems NOTIFY contentChanged)
    Q_PROPERTY(QList<SelectableItem> briefingItems READ briefingItems NOTIFY contentChanged)
    // The selected item, or undefined.
    Q_PROPERTY(QVariant selectedItem READ selectedItemValue NOTIFY contentChanged)
    // The footer's sentence for the selected item; empty when nothing is selected.
    Q_PROPERTY(QString selectedHint READ selectedHint NOTIFY contentChanged)
    Q_PROPERTY(QList<DetailRow> detailRows READ currentDetailRows NOTIFY contentChanged)
    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY contentChanged)
    Q_PROPERTY(QList<TimelineEntry> timelineEntries READ timelineEntries NOTIFY contentChanged)
    Q_PROPERTY(QList<TimelineEntry> visibleTimelineEntries READ visibleTimelineEntries NOTIFY contentChanged)
    Q_PROPERTY(QList<ProfileAction> emptySectionActions READ emptySectionActions NOTIFY contentChanged)
    // The briefing: whether AI features are on, a briefing that is current for this profile and
    // provider (with its texts), whether the person may not be sent to the provider in use, and
    // where the shown (or next) briefing was written.
    Q_PROPERTY(bool aiEnabled READ aiEnabled NOTIFY contentChanged)
    Q_PROPERTY(bool hasFreshBriefing READ hasFreshBriefing NOTIFY contentChanged)
    Q_PROPERTY(QString briefingSummary READ briefingSummary NOTIFY contentChanged)
    Q_PROPERTY(QString briefingOpener READ briefingOpener NOTIFY contentChanged)
    Q_PROPERTY(QDateTime briefingGeneratedAt READ briefingGeneratedAt NOTIFY contentChanged)
    Q_PROPERTY(bool isBlockedFromCloudAI READ isBlockedFromCloudAI NOTIFY contentChanged)
    Q_PROPERTY(bool briefingLeftDevice READ briefingLeftDevice NOTIFY contentChanged)
    Q_PROPERTY(QString briefingProviderName READ briefingProviderName NOTIFY contentChanged)

    // The inline circle chooser of this page (shown while isAddingTag).
    Q_PROPERTY(CircleChooser *circleChooser READ circleChooser CONSTANT)

public:
    enum class BriefingPhase { failed, idle, loading };
    Q_ENUM(BriefingPhase)
    // PhotoOverride's cases for QML.
    enum class PhotoChoice { data, none, removed };
    Q_ENUM(PhotoChoice)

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

    // Hands a link to the desktop and says whether it opened.
    using Opener = std::function<LinkOpener::Result(const QUrl &url)>;
    // Puts a text on the clipboard.
    using Copier = std::function<void(const QString &text)>;
    using Clock = std::function<QDateTime()>;

    static constexpr int timelineLimit = 8;
    static constexpr int maxPhotoDimension = 512;
    static constexpr double photoCompression = 0.85;

    // Made only by AppEnvironment::profileModel().
    ProfileViewModel(AppEnvironment &env, QString profileID, QObject *parent = nullptr);
    ~ProfileViewModel() override;

    // Opens a link for the page. By default: the environment's destinationOpener when set (the
    // practice: counts as opened), else the desktop through LinkOpener. Tests record here.
    Opener open;
    // Writes the clipboard; by default QClipboard.
    Copier copy;
    // The current time for logged entries, briefings and relative dates.
    Clock now = &QDateTime::currentDateTimeUtc;

    QString profileID() const { return m_profileID; }
    AppEnvironment &env() const { return m_env; }

    // --- Stored state --------------------------------------------------------------------------
    const std::optional<QByteArray> &photo() const { return m_photo; }
    void setPhoto(const std::optional<QByteArray> &photo);
    const PhotoOverride &photoOverride() const { return m_photoOverride; }
    void setPhotoOverride(const PhotoOverride &value);
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    bool isPhotoPickerPresented() const { return m_isPhotoPickerPresented; }
    void setPhotoPickerPresented(bool presented);
    bool isAddingTag() const { return m_isAddingTag; }
    void setAddingTag(bool adding);
    bool showAllTimeline() const { return m_showAllTimeline; }
    void setShowAllTimeline(bool showAll);
    const BriefingState &briefingState() const { return m_briefingState; }
    void setBriefingState(const BriefingState &state);
    BriefingPhase briefingPhase() const { return m_briefingState.phase; }
    // The text of a failed request; empty in the other states.
    QString briefingFailure() const { return m_briefingState.message; }

    // --- The person ----------------------------------------------------------------------------
    // The current profile; nothing when the contact is no longer listed.
    std::optional<Profile> profile() const;
    bool exists() const { return profile().has_value(); }
    // The stored record, or the empty record when there is no profile.
    PalloRecord record() const;
    // The person's name for texts; "this contact" when there is no profile.
    QString displayName() const;
    bool isStarred() const;
    QList<ProfileCircle> circles() const;
    QList<ProfileLinkRow> links() const;

    // --- Items and selection -------------------------------------------------------------------
    // Every item the page offers, top to bottom; empty without a profile. Built afresh per call.
    QList<SelectableItem> selectableItems() const;
    // The briefing card's item: none, "briefing" or "briefing-provider".
    QList<SelectableItem> briefingItems() const;
    std::optional<SelectableItem> selectedItem() const;
    // +1 down, -1 up: stops at both ends; with no (existing) selection a negative step takes the
    // last item and any other the first.
    Q_INVOKABLE void moveSelection(int step);
    // Runs the selected item's action in a task of its own; false (nothing runs) when no item is
    // selected.
    Q_INVOKABLE bool activateSelection();

    // --- Briefing predicates -------------------------------------------------------------------
    std::optional<BriefingCache> freshBriefingCache() const;
    bool isBlockedFromCloudAI() const;
    Provenance briefingProvenance() const;

    // The first link of `kind` in the canonical order (Ctrl+I instagram, Ctrl+L linkedin).
    std::optional<QuickLink> firstLink(QuickLink::Kind kind) const;

    // --- Actions: presentation and predicates ---------------------------------------------------
    // The ways to reach the person: message, call, mail, then gmail, findMy (when the record holds
    // them) and draft (with AI features on).
    QList<ProfileAction> contactActions() const;
    ProfileAction primaryAction() const;
    // Button title ("" for actions without one).
    Q_INVOKABLE QString title(const ProfileAction &action) const;
    // Key cap as shown ("Ctrl+M", "ESC"); nothing for actions without one.
    std::optional<QString> shortcut(const ProfileAction &action) const;
    Q_INVOKABLE QString shortcutText(const ProfileAction &action) const { return shortcut(action).value_or(QString()); }
    // The symbol name ("message", "phone"), as the symbol table names them.
    Q_INVOKABLE QString systemImage(const ProfileAction &action) const;
    // The footer sentence of an item carrying the action.
    Q_INVOKABLE QString hint(const ProfileAction &action) const;
    // Whether the action has the data it needs (a handle, a phone number, an address, a link).
    Q_INVOKABLE bool canPerform(const ProfileAction &action) const;

    // --- Detail rows and timeline --------------------------------------------------------------
    QList<DetailRow> detailRows(const QDateTime &now) const;
    QList<DetailRow> currentDetailRows() const { return detailRows(this->now()); }
    bool hasDetails() const;
    bool showsSchoolLine() const;
    QSet<WritableField> headerFields() const;
    QList<DetailRow> fieldRows() const;
    QList<TimelineEntry> timelineEntries() const;
    QList<TimelineEntry> visibleTimelineEntries() const;
    QList<ProfileAction> emptySectionActions() const;
    // "Mar 5", or "Turns 30 on Mar 5" when the year is known; nothing without month and day.
    static std::optional<QString> birthdayText(const std::optional<DateComponents> &birthday, const QDateTime &now);
    // The address without scheme, "www." and trailing slashes; the input when nothing is left.
    Q_INVOKABLE static QString displayURL(const QString &url);
    static QString linkDetail(const QuickLink &link);
    // The timeline's date column: RelativeDateText::entryDate with its first letter upper-cased.
    static QString relativeDateText(const QDateTime &date, const QDateTime &now);
    Q_INVOKABLE QString relativeDateText(const QDateTime &date) const { return relativeDateText(date, now()); }

    // --- Dispatch ------------------------------------------------------------------------------
    // Runs `action`; never fails (failures end in a banner or in nothing). Does not consult
    // canPerform(): missing data ends in its banner.
    [[nodiscard]] QCoro::Task<void> perform(ProfileAction action);
    // perform() in a task of its own, for views and key handlers.
    Q_INVOKABLE void run(const ProfileAction &action);
    // run() of the action with that id; false when the id names no action.
    Q_INVOKABLE bool runID(const QString &actionID);
    // Stars or unstars; a sixth star is refused with a banner.
    Q_INVOKABLE void toggleStar();
    // Adds the circle named `name` (trimmed; created when the catalog lacks it) unless the person
    // has it.
    [[nodiscard]] QCoro::Task<void> addTag(QString name);
    // Hands `url` to `open`; on success logs kind/text (when given and automatic logging is on),
    // without one shows `missingMessage`, and when nothing on this computer opens the link says
    // so. Returns whether the link opened.
    [[nodiscard]] QCoro::Task<bool> openLink(std::optional<QUrl> url, QString missingMessage,
                                             Interaction::Kind logKind, std::optional<QString> logText);
    // Adds an automatic interaction (now, source auto) when automatic logging is on.
    [[nodiscard]] QCoro::Task<void> logAutomatically(Interaction::Kind kind, QString text);
    [[nodiscard]] QCoro::Task<void> deleteLink(QUuid id);
    [[nodiscard]] QCoro::Task<void> restoreLinks(QList<QuickLink> links);
    [[nodiscard]] QCoro::Task<void> deleteMemory(QUuid id);

    // --- Briefing and drafts -------------------------------------------------------------------
    // Writes a briefing (a new one when a fresh one is shown) and stores it on the record; a
    // failure ends in briefingState failed.
    [[nodiscard]] QCoro::Task<void> generateBriefing();
    // Drafts a text message onto the clipboard and offers to open the messaging app.
    [[nodiscard]] QCoro::Task<void> draftMessage();
    [[nodiscard]] QCoro::Task<void> openMessages();
    // Drafts an email and opens it in the email app.
    [[nodiscard]] QCoro::Task<void> draftEmail();
    Q_INVOKABLE void startBriefing();
    Q_INVOKABLE void startDraftEmail();

    // --- Photos --------------------------------------------------------------------------------
    // Reads the photo to show and the app's own choice. The page runs it when it is shown; the
    // model runs it again after every photo change of the sync engine.
    [[nodiscard]] QCoro::Task<void> loadPhoto();
    // Imports the chosen image file: decoded off the main thread, at most 512 px, JPEG 0.85.
    [[nodiscard]] QCoro::Task<void> importPhoto(QUrl file);
    [[nodiscard]] QCoro::Task<void> removePhoto();
    [[nodiscard]] QCoro::Task<void> useContactsPhoto();
    Q_INVOKABLE void startLoadPhoto();
    Q_INVOKABLE void startImportPhoto(const QUrl &file);
    Q_INVOKABLE void startRemovePhoto();
    Q_INVOKABLE void startUseContactsPhoto();

    // The user-facing text of any error.
    static QString errorMessage(std::exception_ptr error);

    // --- CircleChooserHost ---------------------------------------------------------------------
    QSet<QString> circleIDs() const override;
    [[nodiscard]] QCoro::Task<void> addCircle(QString name) override;
    void setAddingCircle(bool adding) override { setAddingTag(adding); }
    void setSelectedID(const QString &id) override { setSelectedID(std::optional<QString>(id)); }
    CircleChooser *circleChooser() { return &m_circleChooser; }

Q_SIGNALS:
    void photoChanged();
    void photoOverrideChanged();
    void selectedIDChanged();
    void isPhotoPickerPresentedChanged();
    void isAddingTagChanged();
    void showAllTimelineChanged();
    void briefingStateChanged();
    // Anything derived from the profile, the settings or the AI switch may have changed.
    void contentChanged();

private:
    QByteArray photoBytes() const { return m_photo.value_or(QByteArray()); }
    bool hasPhoto() const { return m_photo.has_value() && !m_photo->isEmpty(); }
    PhotoChoice photoChoice() const;
    QString selectedIDText() const { return m_selectedID.value_or(QString()); }
    void setSelectedIDText(const QString &id);
    QString roleLineText() const;
    QString schoolLineText() const;
    QString about() const;
    QVariant selectedItemValue() const;
    QString selectedHint() const;
    bool aiEnabled() const;
    bool hasFreshBriefing() const { return freshBriefingCache().has_value(); }
    QString briefingSummary() const;
    QString briefingOpener() const;
    QDateTime briefingGeneratedAt() const;
    bool briefingLeftDevice() const { return briefingProvenance().leftDevice; }
    QString briefingProviderName() const { return briefingProvenance().providerName; }

    // The model's draft for the person, or nothing once its failure was shown as a banner.
    [[nodiscard]] QCoro::Task<std::optional<QString>> requestDraft(Profile person, Channel channel);
    // Awaits one write of the photo store: on failure the warning `failureMessage`, else the
    // photo is loaded again.
    [[nodiscard]] QCoro::Task<void> writePhoto(QCoro::Task<void> write, QString failureMessage);
    // Whether an answer for the screen of `asker` may still be used; when not, a banner says it
    // was dropped.
    bool answerStillWanted(const RouteToken &asker);
    // The page's banner (warning, 4 s, no action unless given).
    void showBanner(BannerState banner);
    void showWarning(const QString &message);

    AppEnvironment &m_env;
    const QString m_profileID;
    std::optional<QByteArray> m_photo;
    PhotoOverride m_photoOverride;
    std::optional<QString> m_selectedID;
    bool m_isPhotoPickerPresented = false;
    bool m_isAddingTag = false;
    bool m_showAllTimeline = false;
    BriefingState m_briefingState;
    CircleChooser m_circleChooser;
    // Reads and re-encodes chosen images, one at a time.
    QThreadPool m_photoPool;
    // The shown draft banner and the page it acts for; the banner goes when that page does.
    std::optional<QUuid> m_draftBanner;
    std::optional<RouteToken> m_draftPage;
};
