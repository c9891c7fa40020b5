#include "Pallo/Profile/ProfilePage.h"

#include "Pallo/Navigation/Overlay.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerState.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/QuickLinkPolicy.h"

namespace {

QVariantMap menuItem(const QString &title, const ProfileAction &action)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("action"), action.id()}};
}

// A timeline entry's button with the name assistive technology gives it: what it does to which
// entry ("Edit interaction from 3 December"), as its title alone does not say.
QVariantMap entryButton(const QString &title, const QString &spoken, const ProfileAction &action)
{
    QVariantMap button = menuItem(title, action);
    button.insert(QStringLiteral("accessibleName"), spoken);
    return button;
}

// A change's value as the timeline writes it: an em dash for nothing.
QString changeValue(const QVariant &value)
{
    const QString text = value.isValid() ? Text::withoutHiddenControls(value.toString()) : QString();
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace

ProfilePage::ProfilePage(ProfileViewModel &model, QObject *parent)
    : QObject(parent),
      m_model(model),
      m_items({"itemID", "hint"}, "itemID"),
      m_timeline({"entryID", "isChange", "date", "text", "isAuto", "aiModel", "label", "oldValue", "newValue",
                  "buttons", "itemID", "accessibleName"},
                 "entryID"),
      m_photoCaps({"action", "title", "accessibility"}, "action"),
      m_circleChips({"itemID", "name", "colorIndex", "action", "menu"}, "itemID"),
      m_stripActions({"itemID", "title", "systemImage", "shortcut", "canPerform"}, "itemID"),
      m_detailRows({"label", "value"}, "label"),
      m_links({"linkID", "action", "kind", "title", "detail", "shortcut", "menu"}, "linkID"),
      m_emptyActions({"itemID", "title", "systemImage", "shortcut"}, "itemID"),
      m_footerHints({"label", "key"}, {}),
      m_activity(model.services().ai, model.services().settings)
{
    connect(this, &ProfilePage::changed, this, &ProfilePage::updateLists);
    updateLists();
    connect(&model, &ProfileViewModel::contentChanged, this, &ProfilePage::changed);
    connect(&model, &ProfileViewModel::isAddingTagChanged, this, &ProfilePage::changed);
    connect(&model, &ProfileViewModel::showAllTimelineChanged, this, &ProfilePage::changed);
    connect(&model.photos(), &ProfilePhotos::photoChanged, this, &ProfilePage::changed);
    connect(&model.photos(), &ProfilePhotos::photoOverrideChanged, this, &ProfilePage::changed);
    connect(&model.briefing(), &BriefingController::briefingStateChanged, this, &ProfilePage::changed);
    connect(&model, &ProfileViewModel::selectedIDChanged, this, [this] {
        Q_EMIT selectedIDChanged();
        Q_EMIT changed(); // the footer's note
        if (m_model.selectedID()) {
            Q_EMIT selectionRevealRequested();
        }
    });
    connect(&model.photos(), &ProfilePhotos::isPhotoPickerPresentedChanged, this, [this] {
        // The desktop's file chooser takes the focus: the panel stays until it closes.
        if (const auto &setDialogShown = m_model.services().setDialogShown) {
            setDialogShown(m_model.photos().isPhotoPickerPresented());
        }
        Q_EMIT isPhotoPickerPresentedChanged();
    });
}

ProfilePage &ProfilePage::of(ProfileViewModel &model)
{
    if (auto *page = model.findChild<ProfilePage *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *page;
    }
    return *new ProfilePage(model, &model);
}

CircleChooser *ProfilePage::chooser() const { return m_model.circleChooser(); }
QString ProfilePage::selectedID() const { return m_model.selectedID().value_or(QString()); }
bool ProfilePage::isAddingTag() const { return m_model.isAddingTag(); }
bool ProfilePage::isPhotoPickerPresented() const { return m_model.photos().isPhotoPickerPresented(); }
void ProfilePage::setPhotoPickerPresented(bool presented) { m_model.photos().setPhotoPickerPresented(presented); }

bool ProfilePage::hasProfile() const { return m_model.exists(); }
QString ProfilePage::name() const { return m_model.exists() ? m_model.displayName() : QString(); }
QString ProfilePage::displayName() const { return m_model.displayName(); }
QByteArray ProfilePage::photo() const { return m_model.photos().photo().value_or(QByteArray()); }

QString ProfilePage::roleLine() const
{
    const auto profile = m_model.profile();
    return profile ? Text::withoutHiddenControls(profile->roleLine().value_or(QString())) : QString();
}

QString ProfilePage::schoolLine() const
{
    const auto profile = m_model.profile();
    return profile && m_model.showsSchoolLine()
               ? Text::withoutHiddenControls(profile->schoolLine().value_or(QString()))
               : QString();
}

QList<QVariantMap> ProfilePage::photoCapsFor(PhotoOverride::Kind override, bool hasPhoto)
{
    const auto cap = [](const QString &title, const QString &accessibility, const QString &action) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("accessibility"), accessibility},
                           {QStringLiteral("action"), action}};
    };
    QList<QVariantMap> caps{cap(tr("Change"), tr("Change photo"), changePhotoID)};
    if (override == PhotoOverride::Kind::removed) {
        caps.append(cap(tr("Restore"), tr("Use address book photo"), ProfileAction::useContactsPhoto().id()));
    } else if (hasPhoto) {
        caps.append(cap(tr("Remove"), tr("Remove photo"), removePhotoID));
    }
    return caps;
}

bool ProfilePage::isStarred() const { return m_model.isStarred(); }

QString ProfilePage::starLabel() const
{
    return isStarred() ? tr("Unstar %1").arg(m_model.displayName()) : tr("Star %1").arg(m_model.displayName());
}

QList<QVariantMap> ProfilePage::circleRows() const
{
    QList<QVariantMap> chips;
    for (const ProfileCircle &circle : m_model.circles()) {
        const ProfileAction remove = circle.removeAction();
        chips.append(QVariantMap{{QStringLiteral("itemID"), remove.id()},
                                 {QStringLiteral("name"), circle.name},
                                 {QStringLiteral("colorIndex"), circle.colorIndex},
                                 {QStringLiteral("action"), remove.id()},
                                 {QStringLiteral("menu"), QVariantList{menuItem(tr("Remove from circle"), remove)}}});
    }
    return chips;
}

QString ProfilePage::addTagTitle() const { return m_model.title(ProfileAction::addTag()); }

QList<QVariantMap> ProfilePage::stripRows() const
{
    QList<QVariantMap> actions;
    for (const ProfileAction &action : m_model.contactActions()) {
        actions.append(QVariantMap{{QStringLiteral("itemID"), action.id()},
                                   {QStringLiteral("title"), m_model.title(action)},
                                   {QStringLiteral("systemImage"), m_model.systemImage(action)},
                                   {QStringLiteral("shortcut"), m_model.shortcutText(action)},
                                   {QStringLiteral("canPerform"), m_model.canPerform(action)}});
    }
    return actions;
}

bool ProfilePage::briefingShown() const { return m_model.services().ai.isEnabled(); }

QString ProfilePage::briefingViewFor(bool blocked, int phase, bool hasFresh)
{
    if (blocked) {
        return QStringLiteral("blocked");
    }
    switch (ProfileViewModel::BriefingPhase(phase)) {
    case ProfileViewModel::BriefingPhase::failed:
        return QStringLiteral("failed");
    case ProfileViewModel::BriefingPhase::loading:
        return QStringLiteral("loading");
    case ProfileViewModel::BriefingPhase::idle:
        break;
    }
    return hasFresh ? QStringLiteral("briefing") : QStringLiteral("generate");
}

QString ProfilePage::briefingView() const
{
    const BriefingController &briefing = m_model.briefing();
    return briefingViewFor(briefing.isBlockedFromCloudAI(), int(briefing.briefingState().phase),
                           briefing.freshBriefingCache().has_value());
}

QString ProfilePage::briefingFailure() const { return m_model.briefing().briefingFailure(); }

QString ProfilePage::briefingSummary() const
{
    const auto cache = m_model.briefing().freshBriefingCache();
    return cache ? cache->summary : QString();
}

QString ProfilePage::briefingOpener() const
{
    const auto cache = m_model.briefing().freshBriefingCache();
    return cache ? cache->opener : QString();
}

bool ProfilePage::showsRegenerate() const { return briefingView() == QLatin1String("briefing"); }
bool ProfilePage::provenanceLeftDevice() const { return m_model.briefing().briefingProvenance().leftDevice; }
QString ProfilePage::provenanceProvider() const { return m_model.briefing().briefingProvenance().providerName; }
bool ProfilePage::provenanceShown() const
{
    return !provenanceLeftDevice() || briefingView() == QLatin1String("briefing");
}

bool ProfilePage::hasDetails() const { return m_model.hasDetails(); }

QList<QVariantMap> ProfilePage::detailRowMaps() const
{
    QList<QVariantMap> rows;
    for (const DetailRow &row : m_model.currentDetailRows()) {
        rows.append(QVariantMap{{QStringLiteral("label"), row.label},
                                {QStringLiteral("value"), Text::withoutHiddenControls(row.value)}});
    }
    return rows;
}

QString ProfilePage::notes() const { return Text::trimmed(Text::withoutHiddenControls(m_model.record().about)); }

QList<QVariantMap> ProfilePage::linkRows() const
{
    QList<QVariantMap> rows;
    for (const ProfileLinkRow &link : m_model.links()) {
        rows.append(QVariantMap{
            {QStringLiteral("linkID"), link.idText()},
            {QStringLiteral("action"), link.action().id()},
            {QStringLiteral("kind"), link.kindName()},
            {QStringLiteral("title"), link.title},
            {QStringLiteral("detail"), link.detail},
            {QStringLiteral("shortcut"), link.shortcut},
            {QStringLiteral("menu"), QVariantList{menuItem(tr("Edit link"), ProfileAction::editLink(link.id)),
                                                  menuItem(tr("Delete link"), ProfileAction::deleteLink(link.id))}}});
    }
    return rows;
}

void ProfilePage::updateLists()
{
    QList<QVariantMap> items;
    for (const SelectableItem &item : m_model.selectableItems())
        items.append({{QStringLiteral("itemID"), item.id}, {QStringLiteral("hint"), item.hint}});
    m_items.setRows(items);
    m_timeline.setRows(timelineRows());
    m_photoCaps.setRows(photoCapsFor(m_model.photos().photoOverride().kind, !photo().isEmpty()));
    m_circleChips.setRows(circleRows());
    m_stripActions.setRows(stripRows());
    m_detailRows.setRows(detailRowMaps());
    m_links.setRows(linkRows());
    m_emptyActions.setRows(emptyActionRows());
    m_footerHints.setRows(footerHintRows());
}

int ProfilePage::selectedRow() const
{
    const auto id = m_model.selectedID();
    return id ? m_items.rowOf(*id) : -1;
}

QList<QVariantMap> ProfilePage::timelineRows() const
{
    QList<QVariantMap> entries;
    for (const TimelineEntry &entry : m_model.visibleTimelineEntries()) {
        const QString date = m_model.relativeDateText(entry.date());
        QVariantList buttons;
        for (const ProfileAction &action : entry.actions()) {
            switch (action.kind()) {
            case ProfileAction::Kind::editMemory:
                buttons.append(entryButton(tr("Edit"),
                                           entry.isMemory() ? tr("Edit memory from %1").arg(date)
                                                            : tr("Edit interaction from %1").arg(date),
                                           action));
                break;
            case ProfileAction::Kind::deleteMemory:
                buttons.append(entryButton(tr("Delete"),
                                           entry.isMemory() ? tr("Delete memory from %1").arg(date)
                                                            : tr("Delete interaction from %1").arg(date),
                                           action));
                break;
            case ProfileAction::Kind::revert:
                buttons.append(
                    entryButton(tr("Revert"), tr("Revert the change of %1 from %2").arg(entry.fieldLabel(), date), action));
                break;
            default:
                buttons.append(entryButton(m_model.title(action), m_model.title(action), action));
                break;
            }
        }
        const QString oldValue = changeValue(entry.oldValue());
        const QString newValue = changeValue(entry.newValue());
        // What the entry says, as one line: its date, then its note (if any) or its change.
        QString spoken = date;
        if (entry.isChange())
            spoken = tr("%1, %2: %3 to %4").arg(date, entry.fieldLabel(), oldValue, newValue);
        else if (!entry.text().isEmpty())
            spoken = tr("%1, %2").arg(date, entry.text());
        // An entry without buttons is selected as a whole.
        const QString itemID = buttons.isEmpty() ? ProfileAction::timelineEntry(entry.id()).id() : QString();
        QString aiModel;
        if (const Interaction *interaction = entry.asInteraction();
            interaction && interaction->source.kind == Interaction::Source::Case::ai) {
            aiModel = interaction->source.model();
        }
        entries.append(QVariantMap{{QStringLiteral("entryID"), entry.idText()},
                                   {QStringLiteral("isChange"), entry.isChange()},
                                   {QStringLiteral("date"), date},
                                   {QStringLiteral("text"), entry.text()},
                                   {QStringLiteral("isAuto"), entry.sourceName() == QLatin1String("auto")},
                                   {QStringLiteral("aiModel"), aiModel},
                                   {QStringLiteral("label"), entry.fieldLabel()},
                                   {QStringLiteral("oldValue"), oldValue},
                                   {QStringLiteral("newValue"), newValue},
                                   {QStringLiteral("buttons"), buttons},
                                   {QStringLiteral("itemID"), itemID},
                                   {QStringLiteral("accessibleName"), spoken}});
    }
    return entries;
}

QString ProfilePage::expandTitleFor(int total, bool showAll)
{
    if (total <= ProfileViewModel::timelineLimit) {
        return {};
    }
    return showAll ? tr("Show less") : tr("Show all %1").arg(total);
}

QString ProfilePage::expandTitle() const
{
    return expandTitleFor(int(m_model.timelineEntries().size()), m_model.showAllTimeline());
}

QList<QVariantMap> ProfilePage::emptyActionRows() const
{
    QList<QVariantMap> actions;
    for (const ProfileAction &action : m_model.emptySectionActions()) {
        actions.append(QVariantMap{{QStringLiteral("itemID"), action.id()},
                                   {QStringLiteral("title"), m_model.title(action)},
                                   {QStringLiteral("systemImage"), m_model.systemImage(action)},
                                   {QStringLiteral("shortcut"), m_model.shortcutText(action)}});
    }
    return actions;
}

QString ProfilePage::footerNote() const
{
    const auto item = m_model.selectedItem();
    return item ? item->hint : QString();
}

QList<QVariantMap> ProfilePage::footerHintRows() const
{
    const ProfileAction primary = m_model.primaryAction();
    return {QVariantMap{{QStringLiteral("label"), m_model.title(primary)},
                        {QStringLiteral("key"), m_model.shortcutText(primary)}},
            ProfileKeys::table().hint(tr("Actions"), KeyAction::actions)};
}

bool ProfilePage::run(const QString &actionID)
{
    if (actionID == changePhotoID) {
        m_model.photos().setPhotoPickerPresented(true);
        return true;
    }
    if (actionID == removePhotoID) {
        m_model.photos().startRemovePhoto();
        return true;
    }
    if (actionID == ProfileAction::useContactsPhoto().id()) {
        m_model.photos().startUseContactsPhoto();
        return true;
    }
    return m_model.actions().runID(actionID);
}

void ProfilePage::importPhoto(const QUrl &file)
{
    m_model.photos().setPhotoPickerPresented(false);
    m_model.photos().startImportPhoto(file);
}

void ProfilePage::photoPickerFailed()
{
    m_model.photos().setPhotoPickerPresented(false);
    m_model.router().showBanner(
        BannerState::error(tr("The file dialog could not open. Check that Pallo is fully installed.")));
}

void ProfilePage::appeared()
{
    m_model.services().recents.record(m_model.profileID());
    m_model.photos().startLoadPhoto();
    // Coming back to the page (from a form it opened), the selection it kept shows.
    if (m_model.selectedID()) {
        Q_EMIT selectionRevealRequested();
    }
}

KeyResult ProfilePage::runAction(const QString &actionID)
{
    run(actionID);
    return KeyResult::handled;
}

bool ProfilePage::hasMenu(const QString &itemID) const
{
    const auto menuOf = [&](const ProfileListModel &list, const QString &idKey) {
        for (const QVariantMap &row : list.rows()) {
            if (row.value(idKey).toString() == itemID) {
                return !row.value(QStringLiteral("menu")).toList().isEmpty();
            }
        }
        return false;
    };
    return !itemID.isEmpty() &&
           (menuOf(m_links, QStringLiteral("action")) || menuOf(m_circleChips, QStringLiteral("itemID")));
}

KeyResult ProfilePage::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = ProfileKeys::table().actionFor(event);
    if (!action) {
        return KeyResult::pass;
    }
    using enum ProfileKeys::Action;
    switch (*action) {
    case activate:
        return m_model.activateSelection() ? KeyResult::handled : KeyResult::pass;
    case back:
        m_model.router().pop();
        return KeyResult::handled;
    case down:
        m_model.moveSelection(1);
        return KeyResult::handled;
    case up:
        m_model.moveSelection(-1);
        return KeyResult::handled;
    case next:
    case previous:
        // Tab is every screen's own: the page takes it only while it is the screen shown, not
        // while a form opened over it is replacing it.
        if (m_model.router().current() != Route::profile(m_model.profileID())) {
            return KeyResult::pass;
        }
        m_model.cycleSelection(*action == next ? 1 : -1);
        return KeyResult::handled;
    case message:
        return runAction(ProfileAction::message().id());
    case call:
        return runAction(ProfileAction::call().id());
    case mail:
        return runAction(ProfileAction::mail().id());
    case gmail:
        return runAction(ProfileAction::gmail().id());
    case findMy:
        return runAction(ProfileAction::findMy().id());
    case draft:
        return runAction(ProfileAction::draft().id());
    case generateBriefing:
        return runAction(ProfileAction::generateBriefing().id());
    case logInteraction:
        return runAction(ProfileAction::logInteraction().id());
    case capture:
        return runAction(ProfileAction::capture().id());
    case addLink:
        return runAction(ProfileAction::addLink().id());
    case editDetails:
        return runAction(ProfileAction::editDetails().id());
    case instagram:
    case linkedin: {
        const auto link =
            m_model.firstLink(*action == instagram ? QuickLink::Kind::instagram : QuickLink::Kind::linkedin);
        return link ? runAction(ProfileAction::link(link->id).id()) : KeyResult::pass;
    }
    case undo: {
        const auto &banner = m_model.router().banner();
        if (!banner || !banner->action) {
            return KeyResult::pass;
        }
        const auto bannerAction = banner->action; // the action may replace the banner
        bannerAction();
        return KeyResult::handled;
    }
    case actions:
        if (m_model.router().overlay()) {
            return KeyResult::pass;
        }
        m_model.router().setOverlay(Overlay::actions(ActionContext::profile(m_model.profileID())));
        return KeyResult::handled;
    case menu: {
        const QString selected = selectedID();
        if (!hasMenu(selected)) {
            return KeyResult::pass;
        }
        Q_EMIT menuRequested(selected);
        return KeyResult::handled;
    }
    case link1:
    case link2:
    case link3:
    case link4:
    case link5:
    case link6:
    case link7:
    case link8:
    case link9: {
        const int number = *ProfileKeys::linkNumber(*action);
        const QList<QuickLink> stored = m_model.record().links;
        for (const QuickLink &link : QuickLinkPolicy::orderedLinks(stored)) {
            if (QuickLinkPolicy::shortcutNumber(link.id, stored) == number) {
                return runAction(ProfileAction::link(link.id).id());
            }
        }
        return KeyResult::pass;
    }
    }
    return KeyResult::pass;
}
