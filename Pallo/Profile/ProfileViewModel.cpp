#include "Pallo/Profile/ProfileViewModel.h"

#include "Pallo/Navigation/BannerState.h"
#include "Pallo/Profile/PhotoEncoding.h"
#include "Pallo/Search/RelativeDateText.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Theme/KeyGlyphs.h"
#include "Pallo/Theme/Palette.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/AI/ProposalApplier.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/LinkRouter.h"
#include "PalloCore/Records/QuickLinkPolicy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kWarningTimeout = 4s;
constexpr std::chrono::milliseconds kUndoTimeout = 6s;

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// What the user reads when nothing on this computer opens a kind of link.
QString noHandlerMessage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("sms"))
        return ProfileViewModel::tr("No app on this computer is set up to send text messages.");
    if (scheme == QLatin1String("tel"))
        return ProfileViewModel::tr("No app on this computer is set up to make calls.");
    if (scheme == QLatin1String("mailto"))
        return ProfileViewModel::tr("No email app is set up on this computer.");
    return ProfileViewModel::tr("No web browser is set up on this computer.");
}

} // namespace

ProfileViewModel::ProfileViewModel(AppEnvironment &env, QString profileID, QObject *parent)
    : QObject(parent), m_env(env), m_profileID(std::move(profileID)), m_circleChooser(*this, env.tags())
{
    QQmlEngine::setObjectOwnership(&m_circleChooser, QQmlEngine::CppOwnership);
    m_photoPool.setMaxThreadCount(1);

    open = [envPointer = QPointer<AppEnvironment>(&env)](const QUrl &url) {
        if (!envPointer)
            return LinkOpener::Result::failed;
        if (envPointer->destinationOpener) {
            envPointer->destinationOpener(url.toString());
            return LinkOpener::Result::opened;
        }
        return LinkOpener().open(url);
    };
    copy = [](const QString &text) {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    };

    const auto changed = [this] { Q_EMIT contentChanged(); };
    connect(&env.sync(), &ProfileSyncEngine::dataVersionChanged, this, changed);
    connect(&env.sync(), &ProfileSyncEngine::profilesChanged, this, changed);
    connect(&env.starred(), &StarredStore::idsChanged, this, changed);
    connect(&env.tags(), &TagCatalog::tagsChanged, this, changed);
    connect(&env.settings(), &SettingsStore::primaryActionChanged, this, changed);
    connect(&env.settings(), &SettingsStore::aiProviderChanged, this, changed);
    connect(&env.ai(), &AIService::isEnabledChanged, this, changed);
    // A photo changed anywhere (this page, the contact form, a sync): show what is stored now.
    connect(&env.sync(), &ProfileSyncEngine::photoVersionChanged, this, &ProfileViewModel::startLoadPhoto);
    connect(this, &ProfileViewModel::selectedIDChanged, this, changed);
    connect(this, &ProfileViewModel::showAllTimelineChanged, this, changed);
    connect(this, &ProfileViewModel::briefingStateChanged, this, changed);
    // The draft banner's action belongs to the page that showed it: it goes when that page does.
    connect(&env.router(), &AppRouter::stackChanged, this, [this] {
        if (!m_draftPage || m_draftPage->isOnTop())
            return;
        AppRouter &router = m_env.router();
        if (router.banner() && router.banner()->id == m_draftBanner)
            router.dismissBanner();
        m_draftPage.reset();
        m_draftBanner.reset();
    });
}

ProfileViewModel::~ProfileViewModel() = default;

// --- Stored state ------------------------------------------------------------------------------

void ProfileViewModel::setPhoto(const std::optional<QByteArray> &photo)
{
    if (m_photo == photo)
        return;
    m_photo = photo;
    Q_EMIT photoChanged();
}

void ProfileViewModel::setPhotoOverride(const PhotoOverride &value)
{
    if (m_photoOverride == value)
        return;
    m_photoOverride = value;
    Q_EMIT photoOverrideChanged();
}

ProfileViewModel::PhotoChoice ProfileViewModel::photoChoice() const
{
    switch (m_photoOverride.kind) {
    case PhotoOverride::Kind::data: return PhotoChoice::data;
    case PhotoOverride::Kind::removed: return PhotoChoice::removed;
    case PhotoOverride::Kind::none: break;
    }
    return PhotoChoice::none;
}

void ProfileViewModel::setSelectedID(const std::optional<QString> &id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
}

void ProfileViewModel::setSelectedIDText(const QString &id)
{
    setSelectedID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void ProfileViewModel::setPhotoPickerPresented(bool presented)
{
    if (m_isPhotoPickerPresented == presented)
        return;
    m_isPhotoPickerPresented = presented;
    Q_EMIT isPhotoPickerPresentedChanged();
}

void ProfileViewModel::setAddingTag(bool adding)
{
    if (m_isAddingTag == adding)
        return;
    m_isAddingTag = adding;
    Q_EMIT isAddingTagChanged();
}

void ProfileViewModel::setShowAllTimeline(bool showAll)
{
    if (m_showAllTimeline == showAll)
        return;
    m_showAllTimeline = showAll;
    Q_EMIT showAllTimelineChanged();
}

void ProfileViewModel::setBriefingState(const BriefingState &state)
{
    if (m_briefingState == state)
        return;
    m_briefingState = state;
    Q_EMIT briefingStateChanged();
}

// --- The person --------------------------------------------------------------------------------

std::optional<Profile> ProfileViewModel::profile() const
{
    return m_env.sync().profile(m_profileID);
}

PalloRecord ProfileViewModel::record() const
{
    const std::optional<Profile> current = profile();
    return current ? current->record : PalloRecord::empty();
}

QString ProfileViewModel::displayName() const
{
    const std::optional<Profile> current = profile();
    return current ? current->displayName() : tr("this contact");
}

bool ProfileViewModel::isStarred() const
{
    return m_env.starred().contains(m_profileID);
}

QList<ProfileCircle> ProfileViewModel::circles() const
{
    QList<ProfileCircle> result;
    for (const QString &id : record().tags) {
        const std::optional<Tag> tag = m_env.tags().tag(id);
        result.append({id, tag ? tag->name : id, tag ? tag->colorIndex : Palette::circleColorIndex(id)});
    }
    return result;
}

QList<ProfileLinkRow> ProfileViewModel::links() const
{
    QList<ProfileLinkRow> result;
    for (const QuickLink &link : QuickLinkPolicy::orderedLinks(record().links)) {
        result.append({link.id, link.kind, link.title, link.url, linkDetail(link),
                       shortcut(ProfileAction::link(link.id)).value_or(QString())});
    }
    return result;
}

QString ProfileViewModel::roleLineText() const
{
    const std::optional<Profile> current = profile();
    return current ? current->roleLine().value_or(QString()) : QString();
}

QString ProfileViewModel::schoolLineText() const
{
    const std::optional<Profile> current = profile();
    return current ? current->schoolLine().value_or(QString()) : QString();
}

QString ProfileViewModel::about() const
{
    return record().about;
}

// --- Items and selection -----------------------------------------------------------------------

QList<SelectableItem> ProfileViewModel::selectableItems() const
{
    const std::optional<Profile> current = profile();
    if (!current)
        return {};
    const PalloRecord &rec = current->record;
    const QString name = current->displayName();
    QList<SelectableItem> items;
    const auto add = [&items](const ProfileAction &action, const QString &hint) {
        items.append({action.id(), action, hint});
    };

    add(ProfileAction::back(), tr("Back to search"));
    add(ProfileAction::toggleStar(), isStarred() ? tr("Unstar %1").arg(name) : tr("Star %1").arg(name));
    for (const ProfileAction &action : contactActions())
        add(action, hint(action));
    for (const QString &circleID : rec.tags) {
        const std::optional<Tag> tag = m_env.tags().tag(circleID);
        add(ProfileAction::removeTag(circleID), tr("Remove %1").arg(tag ? tag->name : circleID));
    }
    add(ProfileAction::addTag(), hint(ProfileAction::addTag()));
    items.append(briefingItems());
    if (hasDetails())
        add(ProfileAction::editDetails(), hint(ProfileAction::editDetails()));
    const QList<QuickLink> ordered = QuickLinkPolicy::orderedLinks(rec.links);
    if (!ordered.isEmpty()) {
        add(ProfileAction::addLink(), hint(ProfileAction::addLink()));
        for (const QuickLink &link : ordered)
            add(ProfileAction::link(link.id), tr("Open %1").arg(link.title));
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
            }
        }
        if (timeline.size() > timelineLimit) {
            add(ProfileAction::toggleTimeline(),
                m_showAllTimeline ? tr("Show fewer entries") : tr("Show the whole timeline"));
        }
    }
    for (const ProfileAction &action : emptySectionActions())
        add(action, hint(action));
    return items;
}

QList<SelectableItem> ProfileViewModel::briefingItems() const
{
    if (!m_env.ai().isEnabled())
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
             freshBriefingCache() ? tr("Write a new briefing") : tr("Write a briefing about %1").arg(displayName())}};
}

std::optional<SelectableItem> ProfileViewModel::selectedItem() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const SelectableItem &item : selectableItems()) {
        if (item.id == *m_selectedID)
            return item;
    }
    return std::nullopt;
}

QVariant ProfileViewModel::selectedItemValue() const
{
    const std::optional<SelectableItem> item = selectedItem();
    return item ? QVariant::fromValue(*item) : QVariant();
}

QString ProfileViewModel::selectedHint() const
{
    const std::optional<SelectableItem> item = selectedItem();
    return item ? item->hint : QString();
}

void ProfileViewModel::moveSelection(int step)
{
    const QList<SelectableItem> items = selectableItems();
    if (items.isEmpty())
        return;
    qsizetype position = -1;
    if (m_selectedID) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).id == *m_selectedID) {
                position = i;
                break;
            }
        }
    }
    qsizetype next;
    if (position >= 0)
        next = std::min<qsizetype>(items.size() - 1, std::max<qsizetype>(0, position + step));
    else
        next = step < 0 ? items.size() - 1 : 0;
    setSelectedID(items.at(next).id);
}

bool ProfileViewModel::activateSelection()
{
    const std::optional<SelectableItem> item = selectedItem();
    if (!item)
        return false;
    run(item->action);
    return true;
}

// --- Briefing predicates -----------------------------------------------------------------------

bool ProfileViewModel::aiEnabled() const
{
    return m_env.ai().isEnabled();
}

std::optional<BriefingCache> ProfileViewModel::freshBriefingCache() const
{
    const std::optional<Profile> current = profile();
    if (!current || !current->record.briefingCache)
        return std::nullopt;
    const BriefingCache &cache = *current->record.briefingCache;
    if (cache.contentHash != current->contentHash())
        return std::nullopt;
    const std::shared_ptr<AIProvider> provider = m_env.ai().provider();
    if (!provider || cache.model != provider->modelName())
        return std::nullopt;
    return cache;
}

bool ProfileViewModel::isBlockedFromCloudAI() const
{
    const std::shared_ptr<AIProvider> provider = m_env.ai().provider();
    return provider && provider->leavesDevice() && record().aiCloudOptOut;
}

ProfileViewModel::Provenance ProfileViewModel::briefingProvenance() const
{
    const std::optional<BriefingCache> fresh = freshBriefingCache();
    if (fresh && !fresh->providerName.isEmpty())
        return {fresh->leftDevice, fresh->providerName};
    const std::shared_ptr<AIProvider> provider = m_env.ai().provider();
    return {provider && provider->leavesDevice(),
            m_env.settings().aiProvider() == AIProviderID::claude ? QStringLiteral("Claude") : tr("Local model")};
}

QString ProfileViewModel::briefingSummary() const
{
    const std::optional<BriefingCache> fresh = freshBriefingCache();
    return fresh ? fresh->summary : QString();
}

QString ProfileViewModel::briefingOpener() const
{
    const std::optional<BriefingCache> fresh = freshBriefingCache();
    return fresh ? fresh->opener : QString();
}

QDateTime ProfileViewModel::briefingGeneratedAt() const
{
    const std::optional<BriefingCache> fresh = freshBriefingCache();
    return fresh ? fresh->generatedAt : QDateTime();
}

std::optional<QuickLink> ProfileViewModel::firstLink(QuickLink::Kind kind) const
{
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
    QList<ProfileAction> actions{ProfileAction::message(), ProfileAction::call(), ProfileAction::mail()};
    if (present(rec.gmailTemplate))
        actions.append(ProfileAction::gmail());
    if (present(rec.findMyURL))
        actions.append(ProfileAction::findMy());
    if (m_env.ai().isEnabled())
        actions.append(ProfileAction::draft());
    return actions;
}

ProfileAction ProfileViewModel::primaryAction() const
{
    switch (m_env.settings().primaryAction()) {
    case SettingsStore::PrimaryAction::call: return ProfileAction::call();
    case SettingsStore::PrimaryAction::mail: return ProfileAction::mail();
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
    case Kind::addTag: return record().tags.isEmpty() ? tr("Add to circle") : tr("Edit circles");
    default: break;
    }
    return {};
}

std::optional<QString> ProfileViewModel::shortcut(const ProfileAction &action) const
{
    using Kind = ProfileAction::Kind;
    const auto cap = [](const QString &text) { return std::optional<QString>(KeyGlyphs::keyLabel(text)); };
    switch (action.kind()) {
    case Kind::back: return cap(QStringLiteral("ESC"));
    case Kind::message: return cap(QStringLiteral("⌘M"));
    case Kind::call: return cap(QStringLiteral("⌘P"));
    case Kind::mail: return cap(QStringLiteral("⌘E"));
    case Kind::gmail: return cap(QStringLiteral("⌘G"));
    case Kind::findMy: return cap(QStringLiteral("⌘F"));
    case Kind::draft: return cap(QStringLiteral("⌘D"));
    case Kind::generateBriefing: return cap(QStringLiteral("⌘B"));
    case Kind::addLink: return cap(QStringLiteral("⌘+"));
    case Kind::editDetails: return cap(QStringLiteral("⌘-"));
    case Kind::logInteraction: return cap(QStringLiteral("⌘J"));
    case Kind::capture: return cap(QStringLiteral("⌘N"));
    case Kind::link: {
        const QList<QuickLink> stored = record().links;
        const auto found = std::find_if(stored.cbegin(), stored.cend(),
                                        [&action](const QuickLink &link) { return link.id == action.uuid(); });
        if (found == stored.cend())
            return std::nullopt;
        if (found->kind == QuickLink::Kind::instagram)
            return cap(QStringLiteral("⌘I"));
        if (found->kind == QuickLink::Kind::linkedin)
            return cap(QStringLiteral("⌘L"));
        const std::optional<int> number = QuickLinkPolicy::shortcutNumber(found->id, stored);
        if (!number)
            return std::nullopt;
        return cap(QStringLiteral("⌘") + QString::number(*number));
    }
    default: break;
    }
    return std::nullopt;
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
    return title(action);
}

bool ProfileViewModel::canPerform(const ProfileAction &action) const
{
    using Kind = ProfileAction::Kind;
    switch (action.kind()) {
    case Kind::message: {
        const std::optional<Profile> current = profile();
        return current && present(current->messagesHandle());
    }
    case Kind::call: {
        const std::optional<Profile> current = profile();
        return current && present(current->person.primaryPhone());
    }
    case Kind::mail:
    case Kind::gmail: {
        const std::optional<Profile> current = profile();
        return current && present(current->email());
    }
    case Kind::findMy: return present(record().findMyURL);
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
    QStringList shown;
    const std::optional<QString> phone = current->person.primaryPhone();
    if (phone && !Text::isBlank(*phone)) {
        rows.append({tr("Phone"), *phone, std::nullopt});
        shown.append(*phone);
    }
    const std::optional<QString> email = current->email();
    if (email && !Text::isBlank(*email)) {
        rows.append({tr("Email"), *email, WritableField::email});
        shown.append(*email);
    }
    if (const std::optional<QDateTime> last = current->record.lastContacted())
        rows.append({tr("Last contacted"), RelativeDateText::entryDate(*last, now), std::nullopt});
    const std::optional<DateComponents> birthday =
        current->record.birthday ? current->record.birthday : current->person.birthday;
    if (const std::optional<QString> text = birthdayText(birthday, now))
        rows.append({tr("Birthday"), *text, std::nullopt});
    const QSet<WritableField> header = headerFields();
    for (const DetailRow &row : fieldRows()) {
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
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TimelineEntry &a, const TimelineEntry &b) { return a.date() > b.date(); });
    return entries;
}

QList<TimelineEntry> ProfileViewModel::visibleTimelineEntries() const
{
    QList<TimelineEntry> entries = timelineEntries();
    if (m_showAllTimeline || entries.size() <= timelineLimit)
        return entries;
    return entries.first(timelineLimit);
}

QList<ProfileAction> ProfileViewModel::emptySectionActions() const
{
    QList<ProfileAction> actions;
    if (!hasDetails())
        actions.append(ProfileAction::editDetails());
    if (QuickLinkPolicy::orderedLinks(record().links).isEmpty())
        actions.append(ProfileAction::addLink());
    if (timelineEntries().isEmpty())
        actions.append(ProfileAction::logInteraction());
    return actions;
}

namespace {

// The abbreviated month and the day in the order of the locale's short date: "MMM d" where the month
// comes first ("Apr 3"), "d MMM" where the day does ("3 Apr"), "d. MMM" where the day is followed by a
// full stop ("3. Apr.").
QString dayMonthFormat(const QLocale &locale)
{
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = pattern.indexOf(QLatin1Char('d'));
    const qsizetype month = pattern.indexOf(QLatin1Char('M'));
    if (day < 0 || month < 0 || month < day)
        return QStringLiteral("MMM d");
    qsizetype afterDay = day;
    while (afterDay < pattern.size() && pattern.at(afterDay) == QLatin1Char('d'))
        ++afterDay;
    const bool stop = afterDay < pattern.size() && pattern.at(afterDay) == QLatin1Char('.');
    return stop ? QStringLiteral("d. MMM") : QStringLiteral("d MMM");
}

} // namespace

std::optional<QString> ProfileViewModel::birthdayText(const std::optional<DateComponents> &birthday,
                                                      const QDateTime &now)
{
    if (!birthday || !birthday->month || !birthday->day)
        return std::nullopt;
    const int month = *birthday->month;
    const int day = *birthday->day;
    const QDate reference(2000, month, day);
    if (!reference.isValid())
        return std::nullopt;
    const QLocale locale;
    const QString label = locale.toString(reference, dayMonthFormat(locale));
    if (!birthday->year)
        return label;
    // The next birthday from today on (today included); a 29 February outside leap years falls
    // on 1 March, the day that keeps the smaller components.
    const QDate today = now.toLocalTime().date();
    std::optional<QDate> next;
    for (int year = today.year(); year <= today.year() + 1 && !next; ++year) {
        QDate candidate(year, month, day);
        if (!candidate.isValid())
            candidate = QDate(year, month, 1).addMonths(1);
        if (candidate.isValid() && candidate >= today)
            next = candidate;
    }
    if (!next)
        return label;
    const int age = next->year() - *birthday->year;
    if (age >= 1)
        return tr("Turns %1 on %2").arg(age).arg(label);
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
    return s.isEmpty() ? url : s;
}

QString ProfileViewModel::linkDetail(const QuickLink &link)
{
    const QString display = displayURL(link.url);
    std::optional<QString> handle;
    const QStringList parts = display.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
    if (!text.isEmpty())
        text.replace(0, 1, text.at(0).toUpper());
    return text;
}

// --- Banners -----------------------------------------------------------------------------------

void ProfileViewModel::showBanner(BannerState banner)
{
    m_env.router().showBanner(banner);
}

bool ProfileViewModel::answerStillWanted(const RouteToken &asker)
{
    if (asker.isOnTop())
        return true;
    BannerState banner;
    banner.message = tr("The answer for %1 came after you left that screen, so it was not used.").arg(displayName());
    banner.style = BannerStyle::info;
    banner.timeout = kWarningTimeout;
    showBanner(std::move(banner));
    return false;
}

void ProfileViewModel::showWarning(const QString &message)
{
    BannerState banner;
    banner.message = message;
    banner.style = BannerStyle::warning;
    banner.timeout = kWarningTimeout;
    showBanner(std::move(banner));
}

QString ProfileViewModel::errorMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return currentExceptionMessage();
    }
}

// --- Dispatch ----------------------------------------------------------------------------------

void ProfileViewModel::run(const ProfileAction &action)
{
    spawn(perform(action), this, [this](const QString &message) { showWarning(message); });
}

bool ProfileViewModel::runID(const QString &actionID)
{
    const std::optional<ProfileAction> action = ProfileAction::fromID(actionID);
    if (!action)
        return false;
    run(*action);
    return true;
}

QCoro::Task<void> ProfileViewModel::perform(ProfileAction action)
{
    using Kind = ProfileAction::Kind;
    AppRouter &router = m_env.router();
    switch (action.kind()) {
    case Kind::back: router.pop(); break;
    case Kind::toggleStar: toggleStar(); break;
    case Kind::message: {
        const std::optional<Profile> current = profile();
        const QString handle = current ? current->messagesHandle().value_or(QString()) : QString();
        co_await openLink(LinkRouter::messagesURL(handle), tr("No message handle for %1.").arg(displayName()),
                          Interaction::Kind::message, tr("Opened messaging app"));
        break;
    }
    case Kind::call: {
        const std::optional<Profile> current = profile();
        const QString phone = current ? current->person.primaryPhone().value_or(QString()) : QString();
        co_await openLink(LinkRouter::phoneURL(phone), tr("No phone number for %1.").arg(displayName()),
                          Interaction::Kind::call, tr("Called"));
        break;
    }
    case Kind::mail: {
        const std::optional<Profile> current = profile();
        const QString email = current ? current->email().value_or(QString()) : QString();
        co_await openLink(LinkRouter::mailURL(email), tr("No email address for %1.").arg(displayName()),
                          Interaction::Kind::email, tr("Opened email"));
        break;
    }
    case Kind::gmail: {
        const std::optional<Profile> current = profile();
        const std::optional<QString> urlTemplate = record().gmailTemplate;
        if (!present(urlTemplate)) {
            showWarning(tr("No web-mail template for %1.").arg(displayName()));
            break;
        }
        const std::optional<QString> email = current ? current->email() : std::nullopt;
        const std::optional<QUrl> url = email ? LinkRouter::gmailURL(*urlTemplate, *email) : std::nullopt;
        co_await openLink(url, tr("No email address for %1.").arg(displayName()), Interaction::Kind::email,
                          tr("Opened Gmail"));
        break;
    }
    case Kind::findMy: {
        const QString link = record().findMyURL.value_or(QString());
        co_await openLink(LinkRouter::findMyURL(link), tr("No location link for %1.").arg(displayName()),
                          Interaction::Kind::other, std::nullopt);
        break;
    }
    case Kind::draft: co_await draftMessage(); break;
    case Kind::generateBriefing: co_await generateBriefing(); break;
    case Kind::changeAIProvider: m_env.openSettings(); break;
    case Kind::link: {
        const PalloRecord rec = record();
        const auto found = std::find_if(rec.links.cbegin(), rec.links.cend(),
                                        [&action](const QuickLink &link) { return link.id == action.uuid(); });
        if (found == rec.links.cend())
            break;
        std::optional<QUrl> url;
        if (const std::optional<QString> normalized = QuickLinkPolicy::normalizedURL(found->url)) {
            const QUrl parsed(*normalized, QUrl::StrictMode);
            if (parsed.isValid())
                url = parsed;
        }
        co_await openLink(url, tr("“%1” is not a link Pallo can open.").arg(found->title), Interaction::Kind::other,
                          std::nullopt);
        break;
    }
    case Kind::editLink: router.push(Route::quickLinkForm(m_profileID, action.uuid())); break;
    case Kind::deleteLink: co_await deleteLink(action.uuid()); break;
    case Kind::addLink: router.push(Route::quickLinkForm(m_profileID, std::nullopt)); break;
    case Kind::editMemory: router.push(Route::editInteraction(m_profileID, action.uuid())); break;
    case Kind::deleteMemory: {
        ConfirmRequest request;
        request.title = tr("Delete memory?");
        request.message = tr("This removes your saved text from the timeline and search.");
        request.confirmTitle = tr("Delete");
        request.destructive = true;
        request.onConfirm = [self = QPointer<ProfileViewModel>(this), id = action.uuid()] {
            if (self)
                spawn(self->deleteMemory(id), self.data());
        };
        router.setOverlay(Overlay::confirm(std::move(request)));
        break;
    }
    case Kind::editDetails: router.push(Route::contactForm(ContactFormMode::edit(m_profileID))); break;
    case Kind::logInteraction: router.push(Route::logInteraction(m_profileID)); break;
    case Kind::revert: {
        const PalloRecord rec = record();
        const auto found = std::find_if(rec.changes.cbegin(), rec.changes.cend(),
                                        [&action](const FieldChange &change) { return change.id == action.uuid(); });
        if (found == rec.changes.cend())
            break;
        co_await m_env.sync().updateRecord(m_profileID, [change = *found, clock = now](PalloRecord &stored) {
            stored = ProposalApplier::revert(change, stored, clock());
        });
        break;
    }
    case Kind::toggleTimeline:
        m_showAllTimeline = !m_showAllTimeline;
        Q_EMIT showAllTimelineChanged();
        break;
    case Kind::addTag: setAddingTag(true); break;
    case Kind::removeTag: {
        QPointer<ProfileViewModel> self(this);
        co_await m_env.sync().updateRecord(m_profileID, [circleID = action.circleID()](PalloRecord &stored) {
            stored.tags.removeAll(circleID);
        });
        if (self)
            setSelectedID(std::nullopt);
        break;
    }
    case Kind::capture: m_env.startCapture(m_profileID); break;
    case Kind::useContactsPhoto: co_await useContactsPhoto(); break;
    }
}

void ProfileViewModel::toggleStar()
{
    try {
        m_env.starred().toggle(m_profileID);
    } catch (const PalloError &error) {
        if (error.kind() == PalloError::Case::starredLimitReached)
            showWarning(tr("You can star up to %1 contacts.").arg(error.number()));
        else
            showWarning(tr("That contact could not be starred."));
    } catch (...) {
        showWarning(tr("That contact could not be starred."));
    }
}

QCoro::Task<void> ProfileViewModel::addTag(QString name)
{
    const QString trimmedName = Text::trimmed(name);
    if (trimmedName.isEmpty())
        co_return;
    const Tag tag = m_env.tags().ensureTag(trimmedName);
    co_await m_env.sync().updateRecord(m_profileID, [id = tag.id](PalloRecord &stored) {
        if (!stored.tags.contains(id))
            stored.tags.append(id);
    });
}

QCoro::Task<bool> ProfileViewModel::openLink(std::optional<QUrl> url, QString missingMessage,
                                             Interaction::Kind logKind, std::optional<QString> logText)
{
    if (!url) {
        showWarning(missingMessage);
        co_return false;
    }
    switch (open(*url)) {
    case LinkOpener::Result::opened:
        if (logText)
            co_await logAutomatically(logKind, *logText);
        co_return true;
    case LinkOpener::Result::noHandler: showWarning(noHandlerMessage(*url)); break;
    case LinkOpener::Result::notAllowed: showWarning(missingMessage); break;
    case LinkOpener::Result::failed: showWarning(tr("That link could not be opened.")); break;
    }
    co_return false;
}

QCoro::Task<void> ProfileViewModel::logAutomatically(Interaction::Kind kind, QString text)
{
    if (!m_env.settings().autoLogInteractions())
        co_return;
    co_await m_env.sync().updateRecord(m_profileID, [kind, text, clock = now](PalloRecord &stored) {
        stored.insertInteraction(Interaction(QUuid::createUuid(), clock(), kind, text, Interaction::Source::auto_()));
    });
}

QCoro::Task<void> ProfileViewModel::deleteLink(QUuid id)
{
    const QList<QuickLink> snapshot = record().links;
    QPointer<ProfileViewModel> self(this);
    co_await m_env.sync().updateRecord(m_profileID, [id](PalloRecord &stored) {
        stored.links = QuickLinkPolicy::removing(id, stored.links);
    });
    if (!self)
        co_return;
    setSelectedID(std::nullopt);
    BannerState banner;
    banner.message = tr("Link removed");
    banner.style = BannerStyle::info;
    banner.actionTitle = tr("Undo");
    banner.timeout = kUndoTimeout;
    banner.action = [self, snapshot] {
        if (!self)
            return;
        self->m_env.router().dismissBanner();
        spawn(self->restoreLinks(snapshot), self.data());
    };
    showBanner(std::move(banner));
}

QCoro::Task<void> ProfileViewModel::restoreLinks(QList<QuickLink> links)
{
    co_await m_env.sync().updateRecord(m_profileID, [links](PalloRecord &stored) { stored.links = links; });
}

QCoro::Task<void> ProfileViewModel::deleteMemory(QUuid id)
{
    QPointer<ProfileViewModel> self(this);
    bool failed = false;
    try {
        co_await m_env.sync().mutateRecord(m_profileID, [id](PalloRecord &stored) {
            stored.interactions.removeIf([&id](const Interaction &interaction) { return interaction.id == id; });
        });
    } catch (...) {
        failed = true;
    }
    if (failed && self)
        showWarning(tr("Could not delete this memory. Try again."));
}

// --- Briefing and drafts -----------------------------------------------------------------------

void ProfileViewModel::startBriefing()
{
    spawn(generateBriefing(), this);
}

void ProfileViewModel::startDraftEmail()
{
    spawn(draftEmail(), this);
}

QCoro::Task<void> ProfileViewModel::generateBriefing()
{
    const bool regenerate = freshBriefingCache().has_value();
    AIService &ai = m_env.ai();
    if (!ai.isEnabled() || isBlockedFromCloudAI() || m_briefingState.phase == BriefingPhase::loading)
        co_return;
    std::optional<Profile> copy = profile();
    if (!copy)
        co_return;
    if (regenerate)
        copy->record.briefingCache.reset();
    setBriefingState(BriefingState::loading());
    const QDateTime startedAt = now();
    // The provider that answers is the one chosen now: the cache names it even when the choice
    // changes while the request runs.
    const std::shared_ptr<AIProvider> provider = ai.provider();
    const RouteToken asker(m_env.router());
    QPointer<ProfileViewModel> self(this);
    std::optional<BriefingState> failure;
    try {
        const Briefing briefing = co_await ai.briefing(*copy, startedAt);
        if (!self)
            co_return;
        if (!answerStillWanted(asker)) {
            setBriefingState(BriefingState::idle());
            co_return;
        }
        const BriefingCache cache = AIService::briefingCache(briefing, *copy, startedAt, provider.get());
        co_await m_env.sync().updateRecord(m_profileID,
                                           [cache](PalloRecord &stored) { stored.briefingCache = cache; });
    } catch (...) {
        failure = BriefingState::failed(errorMessage(std::current_exception()));
    }
    if (self)
        setBriefingState(failure.value_or(BriefingState::idle()));
}

QCoro::Task<void> ProfileViewModel::draftMessage()
{
    if (!m_env.ai().isEnabled())
        co_return;
    const std::optional<Profile> current = profile();
    if (!current)
        co_return;
    const RouteToken asker(m_env.router());
    QPointer<ProfileViewModel> self(this);
    const std::optional<QString> text = co_await requestDraft(*current, Channel::message);
    if (!self || !text || !answerStillWanted(asker))
        co_return;
    copy(*text);
    BannerState banner;
    banner.message = tr("Draft copied. Paste it in your messaging app.");
    banner.style = BannerStyle::info;
    banner.actionTitle = tr("Open your messaging app");
    banner.actionShortcut = KeyGlyphs::keyLabel(QStringLiteral("⌘Z"));
    banner.timeout = kWarningTimeout;
    banner.action = [self, asker] {
        if (!self)
            return;
        self->m_env.router().dismissBanner();
        if (asker.isOnTop())
            spawn(self->openMessages(), self.data());
    };
    m_draftBanner = banner.id;
    m_draftPage = asker;
    showBanner(std::move(banner));
}

QCoro::Task<std::optional<QString>> ProfileViewModel::requestDraft(Profile person, Channel channel)
{
    QPointer<ProfileViewModel> self(this);
    std::optional<QString> text;
    QString failure;
    try {
        text = co_await m_env.ai().draft(std::move(person), channel, std::nullopt);
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    if (!self)
        co_return std::nullopt;
    if (!text)
        showWarning(failure);
    co_return text;
}

QCoro::Task<void> ProfileViewModel::openMessages()
{
    const std::optional<Profile> current = profile();
    const std::optional<QString> handle = current ? current->messagesHandle() : std::nullopt;
    const std::optional<QUrl> url = present(handle) ? LinkRouter::messagesURL(*handle) : std::nullopt;
    co_await openLink(url, tr("No message handle for %1.").arg(displayName()), Interaction::Kind::message,
                      tr("Opened messaging app"));
}

QCoro::Task<void> ProfileViewModel::draftEmail()
{
    if (!m_env.ai().isEnabled())
        co_return;
    const std::optional<Profile> current = profile();
    if (!current)
        co_return;
    const std::optional<QString> email = current->email();
    if (!present(email)) {
        showWarning(tr("No email address for %1.").arg(displayName()));
        co_return;
    }
    const RouteToken asker(m_env.router());
    QPointer<ProfileViewModel> self(this);
    const std::optional<QString> text = co_await requestDraft(*current, Channel::email);
    if (!self || !text || !answerStillWanted(asker))
        co_return;
    const QString cannotOpen = tr("That draft could not be opened in your email app.");
    const std::optional<QUrl> url = LinkRouter::mailURL(*email, std::nullopt, *text);
    if (!url) {
        showWarning(cannotOpen);
        co_return;
    }
    co_await openLink(url, cannotOpen, Interaction::Kind::email, tr("Opened email"));
}

// --- Photos ------------------------------------------------------------------------------------

void ProfileViewModel::startLoadPhoto()
{
    spawn(loadPhoto(), this);
}

void ProfileViewModel::startImportPhoto(const QUrl &file)
{
    spawn(importPhoto(file), this);
}

void ProfileViewModel::startRemovePhoto()
{
    spawn(removePhoto(), this);
}

void ProfileViewModel::startUseContactsPhoto()
{
    spawn(useContactsPhoto(), this);
}

QCoro::Task<void> ProfileViewModel::loadPhoto()
{
    const std::optional<Profile> current = profile();
    if (!current) {
        setPhoto(std::nullopt);
        setPhotoOverride(PhotoOverride::none());
        co_return;
    }
    QPointer<ProfileViewModel> self(this);
    const std::optional<QByteArray> bytes = co_await m_env.sync().photoData(current->person);
    if (!self)
        co_return;
    setPhoto(bytes);
    const PhotoOverride stored = co_await m_env.photos().read(m_profileID);
    if (!self)
        co_return;
    setPhotoOverride(stored);
}

QCoro::Task<void> ProfileViewModel::importPhoto(QUrl file)
{
    const RouteToken asker(m_env.router());
    QPointer<ProfileViewModel> self(this);
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    const PhotoImport imported = co_await runOn(&m_photoPool, [path] {
        return PhotoEncoding::importFile(path, maxPhotoDimension, photoCompression);
    });
    if (!self || !answerStillWanted(asker))
        co_return;
    if (!imported.jpeg) {
        showWarning(imported.failure == PhotoImport::Failure::tooLarge ? tr("That image is too large to import.")
                                                                        : tr("That image could not be read."));
        co_return;
    }
    co_await writePhoto(m_env.sync().setPhoto(imported.jpeg, m_profileID), tr("That photo could not be saved."));
}

QCoro::Task<void> ProfileViewModel::removePhoto()
{
    co_await writePhoto(m_env.sync().setPhoto(std::nullopt, m_profileID), tr("That photo could not be removed."));
}

QCoro::Task<void> ProfileViewModel::useContactsPhoto()
{
    co_await writePhoto(m_env.sync().removePhoto(m_profileID), tr("That photo could not be restored."));
}

QCoro::Task<void> ProfileViewModel::writePhoto(QCoro::Task<void> write, QString failureMessage)
{
    QPointer<ProfileViewModel> self(this);
    bool written = true;
    try {
        co_await std::move(write);
    } catch (...) {
        written = false;
    }
    if (!self)
        co_return;
    if (!written) {
        showWarning(failureMessage);
        co_return;
    }
    co_await loadPhoto();
}

// --- CircleChooserHost -------------------------------------------------------------------------

QSet<QString> ProfileViewModel::circleIDs() const
{
    const QStringList tags = record().tags;
    return QSet<QString>(tags.cbegin(), tags.cend());
}

QCoro::Task<void> ProfileViewModel::addCircle(QString name)
{
    co_await addTag(std::move(name));
}
