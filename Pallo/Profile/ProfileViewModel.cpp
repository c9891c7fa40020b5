/*
 * Turns one person's stored record, together with the settings and the circle catalog, into what
 * the person page shows: circles, links, detail rows, timeline, action captions and the list of
 * keyboard stops. The answers are worked out again at each call from the sync engine's current
 * profile, so the state kept here is mainly the selection, the open chooser and the expanded
 * timeline. Changes in the services and in that state are folded into contentChanged(), after
 * which readers ask again. A selected stop is run by m_actions, while m_briefing adds its own
 * stops to the list.
 */
#include "Pallo/Profile/ProfileViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/BannerState.h"
#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Profile/ProfileKeys.h"
#include "Pallo/Theme/Palette.h"
#include "Pallo/Views/RelativeDateText.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/QuickLinkPolicy.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

#include <algorithm>

// The helpers are built from references inside m_services, not from the parameter, which has been
// moved from by then. Members are initialised in the order of their declaration, so m_services has
// to stay declared before them.
ProfileViewModel::ProfileViewModel(ProfileServices services, QString profileID, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_profileID(std::move(profileID)),
      m_circleChooser(*this, m_services.tags),
      m_actions(*this, m_services),
      m_briefing(*this, m_services.ai, m_services.sync, m_services.router, m_services.settings),
      m_photos(*this, m_services.sync, m_services.photos)
{
    // The chooser is a member and dies with the model. The QML engine may otherwise claim an
    // object without a parent that a method hands to it, and its garbage collector would then
    // delete memory that it does not own.
    QQmlEngine::setObjectOwnership(&m_circleChooser, QQmlEngine::CppOwnership);

    open = m_services.open;
    // The clipboard needs a QGuiApplication. Under a plain QCoreApplication, or with no
    // application at all, copying does nothing.
    copy = [](const QString &text) {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    };

    // One coarse signal stands for every source below, so a single user action can emit it more
    // than once. With this as the context object, the connections end with the model although the
    // services live on.
    const auto changed = [this] { Q_EMIT contentChanged(); };
    connect(&m_services.sync, &ProfileSyncEngine::dataVersionChanged, this, changed);
    connect(&m_services.sync, &ProfileSyncEngine::profilesChanged, this, changed);
    connect(&m_services.starred, &StarredStore::idsChanged, this, changed);
    connect(&m_services.tags, &TagCatalog::tagsChanged, this, changed);
    // A circle added to the person (by the chooser, a moment later) leaves the chooser's rows.
    connect(&m_services.sync, &ProfileSyncEngine::dataVersionChanged, &m_circleChooser, &CircleChooser::refresh);
    connect(&m_services.settings, &SettingsStore::primaryActionChanged, this, changed);
    connect(&m_services.settings, &SettingsStore::aiProviderChanged, this, changed);
    connect(&m_services.ai, &AIService::isEnabledChanged, this, changed);
    // The model's own state takes the same route: the setters emit their specific signal and
    // contentChanged() follows from it. A new piece of state that alters the derived lists needs a
    // connection here too.
    connect(this, &ProfileViewModel::selectedIDChanged, this, changed);
    connect(this, &ProfileViewModel::showAllTimelineChanged, this, changed);
    connect(&m_briefing, &BriefingController::briefingStateChanged, this, changed);
}

ProfileViewModel::~ProfileViewModel() = default;

// --- Stored state ------------------------------------------------------------------------------

void ProfileViewModel::setSelectedID(const std::optional<QString> &id)
{
    if (m_selectedID == id)
        return;
    // The id is stored unchecked. One that matches no current stop is kept, but selectedItem()
    // finds nothing for it.
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
}

void ProfileViewModel::setAddingTag(bool adding)
{
    if (m_isAddingTag == adding)
        return;
    m_isAddingTag = adding;
    // The chooser starts before the signal goes out, so listeners that react to the opening find
    // it already started. Closing does not touch it.
    if (adding)
        m_circleChooser.start();
    Q_EMIT isAddingTagChanged();
}

void ProfileViewModel::setShowAllTimeline(bool showAll)
{
    if (m_showAllTimeline == showAll)
        return;
    m_showAllTimeline = showAll;
    Q_EMIT showAllTimelineChanged();
}

// --- The person --------------------------------------------------------------------------------

std::optional<Profile> ProfileViewModel::profile() const
{
    return m_services.sync.profile(m_profileID);
}

PalloRecord ProfileViewModel::record() const
{
    const std::optional<Profile> current = profile();
    // An unknown person reads as an empty record, so the lists built from it need no check of
    // their own. Code that needs the person or the name asks profile() instead.
    return current ? *current->record : PalloRecord::empty();
}

QString ProfileViewModel::displayName() const
{
    const std::optional<Profile> current = profile();
    return current ? current->displayName() : tr("this contact");
}

bool ProfileViewModel::isStarred() const
{
    return m_services.starred.contains(m_profileID);
}

QList<ProfileCircle> ProfileViewModel::circles() const
{
    QList<ProfileCircle> result;
    for (const QString &id : record().tags) {
        // A circle missing from the catalog is still listed, with a colour worked out from its id,
        // so it can be seen and removed.
        const std::optional<Tag> tag = m_services.tags.tag(id);
        // Shown without the hidden controls an earlier version may have stored in a name.
        result.append({id, Text::withoutHiddenControls(tag ? tag->name : id),
                       tag ? tag->colorIndex : Palette::circleColorIndex(id)});
    }
    return result;
}

QList<ProfileLinkRow> ProfileViewModel::links() const
{
    QList<ProfileLinkRow> result;
    // Only the texts to be drawn are cleaned; the url stays as stored. The shortcut is looked up
    // by id because it can depend on the person's other links.
    for (const QuickLink &link : QuickLinkPolicy::orderedLinks(record().links)) {
        result.append({link.id, link.kind, Text::withoutHiddenControls(link.title), link.url,
                       Text::withoutHiddenControls(linkDetail(link)),
                       shortcut(ProfileAction::link(link.id)).value_or(QString())});
    }
    return result;
}

// --- Items and selection -----------------------------------------------------------------------

QList<SelectableItem> ProfileViewModel::selectableItems() const
{
    // The order of this list is the order in which the selection moves, so it has to follow the
    // page from top to bottom. A new button on the page needs its entry at the matching place.
    const std::optional<Profile> current = profile();
    if (!current)
        return {};
    const PalloRecord &rec = current->record;
    const QString name = current->displayName();
    QList<SelectableItem> items;
    const auto add = [&items](const ProfileAction &action, const QString &hint) {
        // The stop's id comes from its action. The selection therefore survives a rebuild of the
        // list for as long as the same action is still offered, even when its position or hint
        // changes.
        items.append({action.id(), action, hint});
    };

    add(ProfileAction::back(), tr("Back to search"));
    add(ProfileAction::toggleStar(), isStarred() ? tr("Unstar %1").arg(name) : tr("Star %1").arg(name));
    // The header's circles, then the action strip drawn under them.
    for (const QString &circleID : rec.tags) {
        const std::optional<Tag> tag = m_services.tags.tag(circleID);
        add(ProfileAction::removeTag(circleID), tr("Remove %1").arg(tag ? tag->name : circleID));
    }
    add(ProfileAction::addTag(), hint(ProfileAction::addTag()));
    for (const ProfileAction &action : contactActions())
        add(action, hint(action));
    items.append(m_briefing.briefingItems());
    // Edit details, add link and log interaction are added beside their section when it has
    // content, and otherwise by emptySectionActions() at the end. Adding one in both places would
    // give two stops the same id, and a lookup would stop at the first.
    if (hasDetails())
        add(ProfileAction::editDetails(), hint(ProfileAction::editDetails()));
    const QList<QuickLink> ordered = QuickLinkPolicy::orderedLinks(rec.links);
    if (!ordered.isEmpty()) {
        add(ProfileAction::addLink(), hint(ProfileAction::addLink()));
        for (const QuickLink &link : ordered)
            add(ProfileAction::link(link.id), tr("Open %1").arg(Text::withoutHiddenControls(link.title)));
    }
    const QList<TimelineEntry> timeline = timelineEntries();
    if (!timeline.isEmpty()) {
        add(ProfileAction::logInteraction(), hint(ProfileAction::logInteraction()));
        for (const TimelineEntry &entry : visibleTimelineEntries()) {
            if (const FieldChange *change = entry.asChange()) {
                add(ProfileAction::revert(change->id), tr("Revert %1").arg(entry.fieldLabel()));
            } else if (entry.isMemory()) {
                add(ProfileAction::editMemory(entry.id()), tr("Edit memory"));
                add(ProfileAction::deleteMemory(entry.id()), tr("Delete memory"));
            } else {
                // Logged automatically or written by AI: no buttons, so the entry itself is the stop.
                add(ProfileAction::timelineEntry(entry.id()), entry.text());
            }
        }
        // Counts the whole timeline, not the visible part, so the toggle remains after expanding
        // and the list can be folded again. With exactly timelineLimit entries nothing is hidden
        // and there is no toggle.
        if (timeline.size() > timelineLimit) {
            add(ProfileAction::toggleTimeline(),
                m_showAllTimeline ? tr("Show fewer entries") : tr("Show the whole timeline"));
        }
    }
    for (const ProfileAction &action : emptySectionActions())
        add(action, hint(action));
    return items;
}

std::optional<SelectableItem> ProfileViewModel::selectedItem() const
{
    if (!m_selectedID)
        return std::nullopt;
    // The id is resolved against a fresh list, so a stop that has gone, such as a deleted memory,
    // counts as no selection.
    for (const SelectableItem &item : selectableItems()) {
        if (item.id == *m_selectedID)
            return item;
    }
    return std::nullopt;
}

void ProfileViewModel::moveSelection(int step)
{
    const QList<SelectableItem> items = selectableItems();
    // Stays empty when nothing is selected or the selected stop has gone; movedSelection() then
    // decides where to begin. When it returns nothing, the selection is left as it was.
    std::optional<qsizetype> position;
    if (m_selectedID) {
        const auto found = std::find_if(items.cbegin(), items.cend(), [this](const SelectableItem &item) {
            return item.id == *m_selectedID;
        });
        if (found != items.cend())
            position = found - items.cbegin();
    }
    if (const std::optional<qsizetype> next = movedSelection(position, step, items.size()))
        setSelectedID(items.at(*next).id);
}

void ProfileViewModel::cycleSelection(int step)
{
    const QList<SelectableItem> items = selectableItems();
    // Stops 0 … n − 1 are the items, n is nothing selected.
    const qsizetype stops = items.size() + 1;
    qsizetype position = items.size();
    if (m_selectedID) {
        const auto found = std::find_if(items.cbegin(), items.cend(), [this](const SelectableItem &item) {
            return item.id == *m_selectedID;
        });
        if (found != items.cend())
            position = found - items.cbegin();
    }
    // The remainder of a negative number is negative in C++, hence the added stops. With 3 items
    // there are 4 stops: from nothing selected (3), a step of 1 gives 0, the first item, and a
    // step of -1 gives 2, the last. From the first item, -1 gives 3, nothing selected. An empty
    // list has one stop, so the division stays valid and the result is no selection.
    const qsizetype next = ((position + step) % stops + stops) % stops;
    setSelectedID(next == items.size() ? std::nullopt : std::optional<QString>(items.at(next).id));
}

// The result says whether there was a stop to run, not whether its action succeeded.
bool ProfileViewModel::activateSelection()
{
    const std::optional<SelectableItem> item = selectedItem();
    if (!item)
        return false;
    m_actions.run(item->action);
    return true;
}

std::optional<QuickLink> ProfileViewModel::firstLink(QuickLink::Kind kind) const
{
    // Searches the canonical order, so with several links of a kind the one listed highest on the
    // page wins, not the one stored first.
    for (const QuickLink &link : QuickLinkPolicy::orderedLinks(record().links)) {
        if (link.kind == kind)
            return link;
    }
    return std::nullopt;
}

// --- Actions: presentation and predicates -------------------------------------------------------

QList<ProfileAction> ProfileViewModel::contactActions() const
{
    const PalloRecord rec = record();
    // Message, call and mail are offered even when the person has no number or address;
    // canPerform() tells whether they would work. The other three appear only when their template,
    // link or the AI service is there.
    QList<ProfileAction> actions{ProfileAction::message(), ProfileAction::call(), ProfileAction::mail()};
    if (Text::isPresent(rec.gmailTemplate))
        actions.append(ProfileAction::gmail());
    if (Text::isPresent(rec.findMyURL))
        actions.append(ProfileAction::findMy());
    if (m_services.ai.isEnabled())
        actions.append(ProfileAction::draft());
    return actions;
}

ProfileAction ProfileViewModel::primaryAction() const
{
    switch (m_services.settings.primaryAction()) {
    case SettingsStore::PrimaryAction::call: return ProfileAction::call();
    case SettingsStore::PrimaryAction::mail: return ProfileAction::mail();
    // Message shares the return below the switch. Leaving out a default lets the compiler warn
    // when a new choice has no case.
    case SettingsStore::PrimaryAction::message: break;
    }
    return ProfileAction::message();
}

QString ProfileViewModel::title(const ProfileAction &action) const
{
    using Kind = ProfileAction::Kind;
    switch (action.kind()) {
    case Kind::message: return tr("Message");
    case Kind::call: return tr("Call");
    case Kind::mail: return tr("Mail");
    case Kind::gmail: return tr("Gmail");
    case Kind::findMy: return tr("Location link");
    case Kind::draft: return tr("Draft");
    case Kind::addLink: return tr("Add link");
    case Kind::editMemory: return tr("Edit memory");
    case Kind::deleteMemory: return tr("Delete memory");
    case Kind::editDetails: return tr("Edit details");
    case Kind::logInteraction: return tr("Log interaction");
    // The caption follows the record: without circles the action offers a first one, afterwards it
    // covers removal as well. hint() makes the same distinction.
    case Kind::addTag: return record().tags.isEmpty() ? tr("Add to circle") : tr("Edit circles");
    default: break;
    }
    return {};
}

std::optional<QString> ProfileViewModel::shortcut(const ProfileAction &action) const
{
    const KeyTable<ProfileKeys::Action> &keys = ProfileKeys::table();
    // Actions other than links have a key fixed by their kind, or none. A link's key depends on
    // the link itself, so it needs the stored record.
    if (action.kind() != ProfileAction::Kind::link) {
        const std::optional<ProfileKeys::Action> key = ProfileKeys::of(action.kind());
        return key ? std::optional<QString>(keys.cap(*key)) : std::nullopt;
    }
    const QList<QuickLink> stored = record().links;
    const auto found = std::find_if(stored.cbegin(), stored.cend(),
                                    [&action](const QuickLink &link) { return link.id == action.uuid(); });
    if (found == stored.cend())
        return std::nullopt;
    // Instagram and LinkedIn links answer with their kind's own key before numbers are considered.
    if (found->kind == QuickLink::Kind::instagram)
        return keys.cap(ProfileKeys::Action::instagram);
    if (found->kind == QuickLink::Kind::linkedin)
        return keys.cap(ProfileKeys::Action::linkedin);
    // The number is worked out against the whole stored list. A link without a number, or with one
    // that has no key, gets no cap.
    const std::optional<int> number = QuickLinkPolicy::shortcutNumber(found->id, stored);
    const std::optional<ProfileKeys::Action> key = number ? ProfileKeys::numberedLink(*number) : std::nullopt;
    return key ? std::optional<QString>(keys.cap(*key)) : std::nullopt;
}

QString ProfileViewModel::systemImage(const ProfileAction &action) const
{
    using Kind = ProfileAction::Kind;
    switch (action.kind()) {
    case Kind::message: return QStringLiteral("message");
    case Kind::call: return QStringLiteral("phone");
    case Kind::mail: return QStringLiteral("envelope");
    case Kind::gmail: return QStringLiteral("envelope.badge");
    case Kind::findMy: return QStringLiteral("location");
    case Kind::draft: return QStringLiteral("text.bubble");
    case Kind::addLink: return QStringLiteral("link.badge.plus");
    case Kind::editDetails: return QStringLiteral("pencil");
    case Kind::logInteraction: return QStringLiteral("text.badge.plus");
    case Kind::addTag: return QStringLiteral("tag");
    default: break;
    }
    return QStringLiteral("circle");
}

QString ProfileViewModel::hint(const ProfileAction &action) const
{
    using Kind = ProfileAction::Kind;
    switch (action.kind()) {
    case Kind::message: return tr("Send a message");
    case Kind::call: return tr("Call %1").arg(displayName());
    case Kind::mail: return tr("Send an email");
    case Kind::gmail: return tr("Open Gmail");
    case Kind::findMy: return tr("Open location link");
    case Kind::draft: return tr("Draft a message");
    case Kind::addLink: return tr("Add a link");
    case Kind::editDetails: return tr("Edit details");
    case Kind::logInteraction: return tr("Log an interaction");
    case Kind::addTag: return record().tags.isEmpty() ? tr("Add to a circle") : tr("Add or remove circles");
    default: break;
    }
    // Kinds without a hint of their own use their caption, so editing a memory reads "Edit
    // memory". A kind that title() does not know either gives an empty hint.
    return title(action);
}

// Checks only that the person has the data an action needs. Kinds not listed are allowed,
// including a draft, whose dependence on the AI service is handled by contactActions(). An unknown
// person cannot be messaged, called or mailed.
bool ProfileViewModel::canPerform(const ProfileAction &action) const
{
    using Kind = ProfileAction::Kind;
    switch (action.kind()) {
    case Kind::message: {
        const std::optional<Profile> current = profile();
        return current && Text::isPresent(current->messagesHandle());
    }
    case Kind::call: {
        const std::optional<Profile> current = profile();
        return current && Text::isPresent(current->person->primaryPhone());
    }
    case Kind::mail:
    case Kind::gmail: {
        // Gmail needs an address just as mail does, although contactActions() decides by the
        // template whether to show it.
        const std::optional<Profile> current = profile();
        return current && Text::isPresent(current->email());
    }
    case Kind::findMy:
        return Text::isPresent(record().findMyURL);
    default: break;
    }
    return true;
}

// --- Detail rows and timeline ------------------------------------------------------------------

QList<DetailRow> ProfileViewModel::detailRows(const QDateTime &now) const
{
    const std::optional<Profile> current = profile();
    if (!current)
        return {};
    QList<DetailRow> rows;
    // Collects the phone and email already listed, so that a message handle with the same text is
    // not shown a second time. The comparison is exact: a handle written with different spacing
    // keeps its own row.
    QStringList shown;
    const std::optional<QString> phone = current->person->primaryPhone();
    if (phone && !Text::isBlank(*phone)) {
        rows.append({tr("Phone"), *phone, std::nullopt});
        shown.append(*phone);
    }
    const std::optional<QString> email = current->email();
    if (email && !Text::isBlank(*email)) {
        rows.append({tr("Email"), *email, WritableField::email});
        shown.append(*email);
    }
    if (const std::optional<QDateTime> last = current->record->lastContacted())
        rows.append({tr("Last contacted"), RelativeDateText::entryDate(*last, now), std::nullopt});
    const std::optional<DateComponents> birthday = current->birthday();
    if (const std::optional<QString> text = birthdayText(birthday, now))
        rows.append({tr("Birthday"), *text, std::nullopt});
    const QSet<WritableField> header = headerFields();
    for (const DetailRow &row : fieldRows()) {
        // Reading row.field without a check relies on fieldRows(), which sets it on each row.
        // Email is skipped here because its row was built above from the profile, and the header's
        // fields because the header already shows them.
        if (header.contains(*row.field) || *row.field == WritableField::email)
            continue;
        if (*row.field == WritableField::messageHandle && shown.contains(row.value))
            continue;
        rows.append(row);
    }
    return rows;
}

bool ProfileViewModel::hasDetails() const
{
    // The about text counts by itself, so a person with nothing else on record still has a details
    // section.
    return !detailRows(now()).isEmpty() || !Text::isBlank(record().about);
}

bool ProfileViewModel::showsSchoolLine() const
{
    const std::optional<Profile> current = profile();
    if (!current)
        return false;
    const std::optional<QString> school = current->schoolLine();
    if (!school)
        return false;
    const std::optional<QString> role = current->roleLine();
    // A school line that merely repeats the role line is not shown.
    return !role || *role != *school;
}

QSet<WritableField> ProfileViewModel::headerFields() const
{
    const std::optional<Profile> current = profile();
    if (!current)
        return {};
    QSet<WritableField> fields;
    if (current->roleLine()) {
        fields.insert(WritableField::company);
        fields.insert(WritableField::jobTitle);
    }
    // When the school line is missing or repeats the role, its two fields stay out of the set, and
    // detailRows() lists those that have a value.
    if (showsSchoolLine()) {
        fields.insert(WritableField::school);
        fields.insert(WritableField::graduationYear);
    }
    return fields;
}

QList<DetailRow> ProfileViewModel::fieldRows() const
{
    const PalloRecord rec = record();
    QList<DetailRow> rows;
    for (WritableField field : WritableFields::all()) {
        const std::optional<QString> value = WritableFields::read(field, rec);
        // Blank values give no row, but a value that is kept is passed on untrimmed, as stored.
        if (value && !Text::isBlank(*value))
            rows.append({WritableFields::label(field), *value, field});
    }
    return rows;
}

QList<TimelineEntry> ProfileViewModel::timelineEntries() const
{
    const PalloRecord rec = record();
    QList<TimelineEntry> entries;
    entries.reserve(rec.interactions.size() + rec.changes.size());
    for (const Interaction &interaction : rec.interactions)
        entries.append(TimelineEntry::interaction(interaction));
    for (const FieldChange &change : rec.changes)
        entries.append(TimelineEntry::change(change));
    // Newest first. The sort has to be stable: entries with the same date keep the order of the
    // loops above, interactions before changes and each group as stored, so the list does not
    // shuffle between calls.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TimelineEntry &a, const TimelineEntry &b) { return a.date() > b.date(); });
    return entries;
}

QList<TimelineEntry> ProfileViewModel::visibleTimelineEntries() const
{
    QList<TimelineEntry> entries = timelineEntries();
    if (m_showAllTimeline || entries.size() <= timelineLimit)
        return entries;
    // Since the list is sorted newest first, the cut drops the oldest entries.
    return entries.first(timelineLimit);
}

QList<ProfileAction> ProfileViewModel::emptySectionActions() const
{
    // Each test is the opposite of the one selectableItems() makes for the same section, so change
    // both together.
    QList<ProfileAction> actions;
    if (!hasDetails())
        actions.append(ProfileAction::editDetails());
    if (QuickLinkPolicy::orderedLinks(record().links).isEmpty())
        actions.append(ProfileAction::addLink());
    if (timelineEntries().isEmpty())
        actions.append(ProfileAction::logInteraction());
    return actions;
}

std::optional<QString> ProfileViewModel::birthdayText(const std::optional<DateComponents> &birthday,
                                                      const QDateTime &now)
{
    // Month and day are required; a birthday without a year is shown without an age.
    if (!birthday || !birthday->month || !birthday->day)
        return std::nullopt;
    const int month = *birthday->month;
    const int day = *birthday->day;
    // 2000 is a leap year, so 29 February passes this check while 31 April is rejected and gives
    // no text. The year itself is not shown.
    const QDate reference(2000, month, day);
    if (!reference.isValid())
        return std::nullopt;
    const QLocale locale;
    const QString label = locale.toString(reference, RelativeDateText::dayMonthFormat(locale));
    if (!birthday->year)
        return label;
    // The next birthday from today on (today included); a 29 February outside leap years falls
    // on 1 March, the day that keeps the smaller components.
    const QDate today = now.toLocalTime().date();
    std::optional<QDate> next;
    // Two years are enough, since a day that has passed this year comes again in the next. For a
    // birth on 12 May 1990 and today 20 May 2025, the 2025 date is over, 2026 is taken, and the
    // text says 36.
    for (int year = today.year(); year <= today.year() + 1 && !next; ++year) {
        QDate candidate(year, month, day);
        // For 29 February in 2025, the first of February plus one month gives 1 March 2025. The
        // label still names 29 February, as it was made from the reference date.
        if (!candidate.isValid())
            candidate = QDate(year, month, 1).addMonths(1);
        if (candidate.isValid() && candidate >= today)
            next = candidate;
    }
    if (!next)
        return label;
    const int age = next->year() - *birthday->year;
    // The age is also the plural count for the translation. A birth year equal to or after the
    // year of the next birthday gives less than 1, and the date stands alone.
    if (age >= 1)
        return tr("Turns %n on %1", nullptr, age).arg(label);
    return label;
}

QString ProfileViewModel::displayURL(const QString &url)
{
    QString s = Text::trimmed(url);
    if (s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        s.remove(0, 8);
    if (s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        s.remove(0, 7);
    if (s.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        s.remove(0, 4);
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    // An address made of nothing but the removed pieces is returned as given, so the row does not
    // lose its text.
    return s.isEmpty() ? url : s;
}

QString ProfileViewModel::linkDetail(const QuickLink &link)
{
    const QString display = displayURL(link.url);
    std::optional<QString> handle;
    const QStringList parts = display.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A handle needs something after the host, so a bare host gives none. For
    // "host/people/ann?tab=1" the last part is "ann?tab=1", and the piece before the question
    // mark, "ann", is the handle: "@ann" on Instagram and X, "ann" on LinkedIn. A custom link
    // shows the whole address.
    if (parts.size() >= 2) {
        const QStringList pieces = parts.constLast().split(QLatin1Char('?'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            handle = pieces.constFirst();
    }
    switch (link.kind) {
    case QuickLink::Kind::instagram:
    case QuickLink::Kind::x: return handle ? QLatin1Char('@') + *handle : display;
    case QuickLink::Kind::linkedin: return handle.value_or(display);
    case QuickLink::Kind::custom: break;
    }
    return display;
}

QString ProfileViewModel::relativeDateText(const QDateTime &date, const QDateTime &now)
{
    QString text = RelativeDateText::entryDate(date, now);
    // Capitalises the first letter so the text can begin a line. The check keeps at(0) from
    // reading an empty string.
    if (!text.isEmpty())
        text.replace(0, 1, text.at(0).toUpper());
    return text;
}

// --- Banners -----------------------------------------------------------------------------------

bool ProfileViewModel::answerStillWanted(const RouteToken &asker)
{
    // More than a query: a false result has also told the user through a banner. Ask once for each
    // answer, and drop the answer when this returns false.
    if (asker.isOnTop())
        return true;
    m_services.router.showBanner(BannerState::info(
        tr("The answer for %1 came after you left that screen, so it was not used.").arg(displayName())));
    return false;
}

// --- CircleChooserHost -------------------------------------------------------------------------

QSet<QString> ProfileViewModel::circleIDs() const
{
    const QStringList tags = record().tags;
    // The set loses the record's order and any duplicates, so it suits membership tests; circles()
    // keeps the order.
    return QSet<QString>(tags.cbegin(), tags.cend());
}

QCoro::Task<void> ProfileViewModel::addCircle(QString name)
{
    // The name is taken by value so that it lives in the coroutine's own frame, not in the
    // caller's. The task ends when the action's write is done with.
    co_await m_actions.addTag(std::move(name));
}
