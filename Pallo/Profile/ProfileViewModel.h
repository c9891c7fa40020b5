#pragma once

#include "Pallo/Profile/BriefingController.h"
#include "Pallo/Profile/ProfileAction.h"
#include "Pallo/Profile/ProfileActions.h"
#include "Pallo/Profile/ProfilePhotos.h"
#include "Pallo/Profile/ProfileRows.h"
#include "Pallo/Profile/ProfileServices.h"
#include "Pallo/Views/CircleChooser.h"
#include "PalloCore/Records/DateComponents.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/QuickLink.h"
#include "PalloPlatform/Links/LinkOpener.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class RouteToken;

// The state behind one person's page. The environment caches one per contact id until its router
// is reset (AppEnvironment::profileModel()), so the page keeps its selection, choosers, photo and
// briefing state while the panel stays open. Main thread.
//
// It keeps no copy of the person: every derived value (rows, timeline, actions, items) reads the
// current profile from the sync engine when asked, and `contentChanged` announces that any of them
// may have changed (a record, the starred list, the circle catalog, a setting, the AI switch, the
// briefing's progress). The page's parts live in objects of their own, owned here: what the
// actions do (actions()), the briefing and drafts (briefing()) and the photo (photos()). Its screen
// is ProfilePage.
//
// The answers that come late (a briefing, a message or email draft, an imported photo) belong to
// this person and to the screen that asked: each is used only while that very screen is still on
// top, and otherwise dropped with a banner that says so (answerStillWanted()).
class ProfileViewModel : public QObject, public CircleChooserHost {
    Q_OBJECT

public:
    using BriefingPhase = BriefingController::BriefingPhase;
    using BriefingState = BriefingController::BriefingState;
    using Provenance = BriefingController::Provenance;

    // Hands a link to the desktop and says whether it opened.
    using Opener = std::function<LinkOpener::Result(const QUrl &url)>;
    // Puts a text on the clipboard.
    using Copier = std::function<void(const QString &text)>;
    using Clock = std::function<QDateTime()>;

    static constexpr int timelineLimit = 8;

    // Made only by AppEnvironment::profileModel().
    ProfileViewModel(ProfileServices services, QString profileID, QObject *parent = nullptr);
    ~ProfileViewModel() override;

    // Opens a link for the page; by default the services' opener. Tests record here.
    Opener open;
    // Writes the clipboard; by default QClipboard.
    Copier copy;
    // The current time for logged entries, briefings and relative dates.
    Clock now = &QDateTime::currentDateTimeUtc;

    QString profileID() const { return m_profileID; }
    const ProfileServices &services() const { return m_services; }
    AppRouter &router() const { return m_services.router; }
    ProfileActions &actions() { return m_actions; }
    BriefingController &briefing() { return m_briefing; }
    const BriefingController &briefing() const { return m_briefing; }
    ProfilePhotos &photos() { return m_photos; }
    const ProfilePhotos &photos() const { return m_photos; }
    CircleChooser *circleChooser() { return &m_circleChooser; }

    // --- Stored state (each setter announces only a real change) ------------------------------
    // The id of the selected item (a ProfileAction id); nothing when nothing is selected.
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    bool isAddingTag() const { return m_isAddingTag; }
    void setAddingTag(bool adding);
    bool showAllTimeline() const { return m_showAllTimeline; }
    void setShowAllTimeline(bool showAll);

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
    std::optional<SelectableItem> selectedItem() const;
    // +1 down, -1 up: stops at both ends; with no (existing) selection a negative step takes the
    // last item and any other the first.
    void moveSelection(int step);
    // +1 Tab, -1 Shift+Tab: round the items and the name, a stop with nothing selected, so that
    // Tab comes back round to where it began.
    void cycleSelection(int step);
    // Runs the selected item's action in a task of its own; false (nothing runs) when no item is
    // selected.
    bool activateSelection();

    // The first link of `kind` in the canonical order (Ctrl+I instagram, Ctrl+L linkedin).
    std::optional<QuickLink> firstLink(QuickLink::Kind kind) const;

    // --- Actions: presentation and predicates ---------------------------------------------------
    // The ways to reach the person: message, call, mail, then gmail, findMy (when the record holds
    // them) and draft (with AI features on).
    QList<ProfileAction> contactActions() const;
    // The action the settings make primary (message, call or mail): the footer's and Enter's.
    ProfileAction primaryAction() const;
    // Button title ("" for actions without one).
    QString title(const ProfileAction &action) const;
    // Key cap as shown ("Ctrl+M", "Esc"), from the page's key table (ProfileKeys); nothing for
    // actions without a key.
    std::optional<QString> shortcut(const ProfileAction &action) const;
    QString shortcutText(const ProfileAction &action) const { return shortcut(action).value_or(QString()); }
    // The symbol name ("message", "phone"), as the symbol table names them.
    QString systemImage(const ProfileAction &action) const;
    // The footer sentence of an item carrying the action.
    QString hint(const ProfileAction &action) const;
    // Whether the action has the data it needs (a handle, a phone number, an address, a link).
    bool canPerform(const ProfileAction &action) const;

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
    static QString displayURL(const QString &url);
    static QString linkDetail(const QuickLink &link);
    // The timeline's date column: RelativeDateText::entryDate with its first letter upper-cased.
    static QString relativeDateText(const QDateTime &date, const QDateTime &now);
    QString relativeDateText(const QDateTime &date) const { return relativeDateText(date, now()); }

    // --- Banners -------------------------------------------------------------------------------
    // Whether an answer for the screen of `asker` may still be used; when not, a banner says it
    // was dropped.
    bool answerStillWanted(const RouteToken &asker);

    // --- CircleChooserHost ---------------------------------------------------------------------
    QSet<QString> circleIDs() const override;
    [[nodiscard]] QCoro::Task<void> addCircle(QString name) override;
    void setAddingCircle(bool adding) override { setAddingTag(adding); }
    void setSelectedID(const QString &id) override { setSelectedID(std::optional<QString>(id)); }

Q_SIGNALS:
    void selectedIDChanged();
    void isAddingTagChanged();
    void showAllTimelineChanged();
    // Anything derived from the profile, the settings, the AI switch or the briefing's progress
    // may have changed.
    void contentChanged();

private:
    const ProfileServices m_services;
    const QString m_profileID;
    std::optional<QString> m_selectedID;
    bool m_isAddingTag = false;
    bool m_showAllTimeline = false;
    CircleChooser m_circleChooser;
    // The page's parts; they use the members above, so they come last and go first.
    ProfileActions m_actions;
    BriefingController m_briefing;
    ProfilePhotos m_photos;
};
