#include "Pallo/Search/SearchViewModel.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Theme/KeyGlyphs.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Memory.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/TagCatalog.h"

#include <QCursor>
#include <QPointer>
#include <QScopeGuard>

#include <vector>

namespace {

// The rows a full panel shows, and the few its list makes beyond them.
constexpr qsizetype kRowsWithPhotosFirst = 24;

// Loads into `cache` the thumbnails it lacks of `profiles` under `version`, all at once (the photo
// store reads them in one go), and finishes when each is stored. The cache and the engine must be
// there when this is called; either may go while it waits.
[[nodiscard]] QCoro::Task<void> preloadThumbnails(ThumbnailCache *cache, QList<Profile> profiles, qint64 version,
                                                  ProfileSyncEngine *sync)
{
    std::vector<QCoro::Task<void>> loads; // each running from here on
    QSet<QString> asked;
    for (Profile &profile : profiles) {
        const QString id = profile.id();
        if (!cache->entries().contains({id, version}) && !asked.contains(id)) {
            asked.insert(id);
            loads.push_back(cache->load(std::move(profile), version, sync));
        }
    }
    for (QCoro::Task<void> &load : loads) {
        co_await std::move(load);
    }
}

} // namespace

SearchViewModel::SearchViewModel(SearchServices services, std::chrono::milliseconds debounce, Clock now,
                                 QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_debounce(debounce), m_now(std::move(now)),
      m_activity(m_services.ai, m_services.settings)
{
    m_ranking.setMaxThreadCount(1);
    // The profiles changed: the index and the maps follow, and the list with them.
    connect(&m_services.sync, &ProfileSyncEngine::dataVersionChanged, this, &SearchViewModel::reload);
    m_pending.setSingleShot(true);
    // The pause is exact: a coarse timer may end it a few milliseconds late (or early).
    m_pending.setTimerType(Qt::PreciseTimer);
    connect(&m_pending, &QTimer::timeout, this,
            [this] { spawn(performSearch(m_pendingQuery), this, m_services.router); });
    // What the default sections and the boosts read changed: the current query again.
    connect(&m_services.moments, &MomentService::pendingChanged, this, &SearchViewModel::rerun);
    connect(&m_services.settings, &SettingsStore::semanticSearchEnabledChanged, this, &SearchViewModel::rerun);
    connect(&m_services.starred, &StarredStore::idsChanged, this, &SearchViewModel::rerun);
    connect(&m_services.recents, &RecentsStore::idsChanged, this, &SearchViewModel::rerun);
    // A build ended: searches rank over it, and the newest profiles are built next.
    connect(&m_buildWatcher, &QFutureWatcher<void>::finished, this, [this] {
        if (std::optional<SearchIndex> built = std::exchange(m_building, std::nullopt)) {
            installIndex(std::move(*built));
        }
        buildIndex();
    });
    // The footer follows the selection, the query and the AI and primary-action settings.
    for (const auto signal : {&SearchViewModel::selectedIDChanged, &SearchViewModel::queryChanged}) {
        connect(this, signal, this, &SearchViewModel::footerHintsChanged);
    }
    connect(&m_services.settings, &SettingsStore::aiEnabledChanged, this,
            &SearchViewModel::footerHintsChanged);
    connect(&m_services.settings, &SettingsStore::primaryActionChanged, this,
            &SearchViewModel::footerHintsChanged);
    connect(&m_services.sync, &ProfileSyncEngine::stateChanged, this, &SearchViewModel::storeErrorChanged);
    connect(&m_services.sync, &ProfileSyncEngine::stateChanged, this, &SearchViewModel::loadingLineChanged);
    connect(&m_services.sync, &ProfileSyncEngine::hasLoadedChanged, this, &SearchViewModel::loadingLineChanged);
    connect(&m_services.sync, &ProfileSyncEngine::photoVersionChanged, this,
            &SearchViewModel::photoVersionChanged);
}

SearchViewModel::~SearchViewModel()
{
    m_pending.stop();
    m_buildWatcher.disconnect(this);
    m_ranking.waitForDone();
}

void SearchViewModel::setQuery(const QString &query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    // The pause runs from the keystroke, not from when the views have followed the new text.
    schedule(query, m_debounce);
    Q_EMIT queryChanged();
    m_anchorProfileID.reset();
    m_selectionChosen = false; // the best match of the new text is selected
    m_selectionMode = SelectionMode::keyboard; // typing gives the selection back to the keyboard
    setAnimatesSelection(false);
    setSelectedID(std::nullopt);
    setFocusInResults(false);
}

void SearchViewModel::setAsking(bool asking)
{
    if (asking != m_isAsking) {
        m_isAsking = asking;
        Q_EMIT isAskingChanged();
    }
}

// --- Searching ------------------------------------------------------------------------------

void SearchViewModel::schedule(const QString &query, std::chrono::milliseconds delay)
{
    ++m_generation;
    // A restart replaces the waiting search: only the newest scheduled text runs, and it reads
    // whatever changed meanwhile.
    m_rerunAfter = false;
    m_pendingQuery = query;
    m_pending.start(std::max(delay, std::chrono::milliseconds(0)));
}

void SearchViewModel::rerun()
{
    if (m_runningGeneration != 0 && m_runningGeneration == m_generation && m_runningQuery == m_query) {
        // Dropping the search in flight for another would show nothing for as long as changes
        // come faster than a search ends (pages of a large address book on a busy machine).
        m_rerunAfter = true;
        return;
    }
    if (m_pending.isActive() && m_pendingQuery == m_query) {
        return; // it has not read anything yet
    }
    schedule(m_query, std::chrono::milliseconds(0));
}

QCoro::Task<void> SearchViewModel::performSearch(QString query)
{
    m_pending.stop(); // a search still waiting does not run after this one
    const quint64 generation = ++m_generation;
    m_runningGeneration = generation;
    m_runningQuery = query;
    m_rerunAfter = false;
    setSearching(true);
    Q_EMIT searchStarted(query);
    QPointer<SearchViewModel> self(this);
    // However it ends (a failure too), it is no longer in flight: changes search again at once.
    const auto ended = qScopeGuard([self, generation] {
        if (self && self->m_runningGeneration == generation) {
            self->m_runningGeneration = 0;
        }
    });
    const Sections found = co_await sections(query);
    if (!self || generation != m_generation) {
        co_return; // overtaken: the newer search clears isSearching
    }
    // The photos of the first rows are there before the rows are: the list draws rows and photos
    // in one frame, instead of the figures first and each photo a frame later.
    QList<Profile> shown;
    for (const SearchSectionRows &section : found) {
        for (const SearchRowItem &row : section.rows) {
            const Profile *profile = row.profileID ? findProfile(*row.profileID) : nullptr;
            if (profile && shown.size() < kRowsWithPhotosFirst) {
                shown.append(*profile);
            }
        }
    }
    co_await preloadThumbnails(&m_thumbnails, std::move(shown), photoVersion(), &m_services.sync);
    if (!self || generation != m_generation) {
        co_return;
    }
    m_runningGeneration = 0;
    apply(found, query);
    setSearching(false);
    if (std::exchange(m_rerunAfter, false)) {
        schedule(m_query, std::chrono::milliseconds(0));
    }
}

void SearchViewModel::apply(const Sections &sections, const QString &query)
{
    setAnimatesSelection(false); // the best match follows the typing at once
    m_sections = sections;
    setFlat(sections);
    Q_EMIT sectionsChanged();
    setShowingRanked(false);

    const bool tagQuery = isTagQuery(query);
    std::optional<int> results;
    if (!query.isEmpty() && !tagQuery) {
        results = int(std::count_if(m_flat.cbegin(), m_flat.cend(),
                                    [](const SearchRowItem &row) { return row.profileID.has_value(); }));
    }
    setCounts(results, tagQuery ? std::optional<int>(int(m_flat.size())) : std::nullopt);

    std::optional<QString> selection;
    if (m_anchorProfileID) {
        for (const SearchRowItem &row : m_flat) {
            if (row.profileID == m_anchorProfileID) {
                selection = row.id;
                m_selectionChosen = true;
                break;
            }
        }
    }
    if (!selection && m_selectionChosen && findRow(m_selectedID)) {
        selection = m_selectedID;
    }
    if (!selection) {
        // The best match: rows that changed under a selection nobody moved bring it to the top.
        m_selectionChosen = false;
        const auto recent = std::find_if(m_sections.cbegin(), m_sections.cend(), [](const SearchSectionRows &s) {
            return s.section == SearchSection::recent;
        });
        if (recent != m_sections.cend() && !recent->rows.isEmpty()) {
            selection = recent->rows.first().id;
        } else if (!m_flat.isEmpty()) {
            selection = m_flat.first().id;
        }
    }
    setSelectedID(selection);
    m_anchorProfileID.reset();
    if (m_hoveredID && !findRow(m_hoveredID)) {
        setHoveredID(std::nullopt);
    }
    Q_EMIT applied(query);
}

void SearchViewModel::reload()
{
    const ProfileSyncEngine &sync = m_services.sync;
    const QList<Profile> profiles = sync.profiles();
    // The engine's list and its positions are shared, not copied, and the index is built on a
    // worker: an unchanged list needs nothing, a changed one a few pointers here. What they replace
    // is freed on the ranking worker, after the rankings that still read it.
    if (!m_profiles.isSharedWith(profiles) || m_profiles.isEmpty()) {
        struct Replaced {
            QList<Profile> profiles;
            PositionsByID positions;
            std::shared_ptr<ContactDates> dates;
        };
        Replaced replaced{std::exchange(m_profiles, profiles),
                          std::exchange(m_positionByID, sync.profilePositions()),
                          std::exchange(m_contactDates, std::make_shared<ContactDates>(ContactDates{profiles, {}}))};
        // The kept "Reach out" ranking holds the old list too: it goes with the rest. The memory
        // is given back on the same worker once the index of the new list is installed.
        m_staleRanking.reset();
        m_ranking.start([replaced = std::move(replaced)]() mutable { replaced = {}; });
        m_indexBehind = true;
        buildIndex();
    }
    rerun();
}

void SearchViewModel::buildIndex()
{
    if (!m_indexBehind || m_building) {
        return;
    }
    m_indexBehind = false;
    SearchIndex index(m_profiles);
    if (index.isReady()) {
        installIndex(std::move(index));
        return;
    }
    m_building = index;
    m_buildWatcher.setFuture(index.building());
}

void SearchViewModel::installIndex(SearchIndex index)
{
    // What the first ranking over the new index needs besides the query (the last contacts, the
    // boosts' multipliers) is made now, on the ranking worker, so the first key typed after a
    // change only ranks; the index it replaces is freed there, after the rankings that read it.
    // While pages arrive, the memory freed is used again by the next: given back once at the end
    // rather than taken anew (and cleared by the system) page after page.
    SearchIndex replaced = std::exchange(m_index, index);
    m_ranking.start([replaced = std::move(replaced), index = std::move(index), dates = m_contactDates,
                     boosts = makeBoosts(),
                     giveBack = m_services.sync.state().kind != SyncState::Kind::loading]() mutable {
        replaced = {};
        boosts.lastContacted = dates->lastContacted();
        SearchEngine::prepare(index, boosts);
        if (giveBack) {
            Memory::returnFreed();
        }
    });
    rerun();
}

void SearchViewModel::appeared()
{
    setFocusInResults(false);
    seedPointer(QCursor::pos());
    reload();
    AppRouter &router = m_services.router;
    if (const std::optional<QString> initial = router.initialQuery()) {
        router.setInitialQuery(std::nullopt);
        setQuery(*initial);
    }
}

void SearchViewModel::cancelPendingSearch()
{
    ++m_generation;
    m_pending.stop();
    setSearching(false);
}

void SearchViewModel::showRanked(const QList<SearchRowItem> &rows)
{
    cancelPendingSearch();
    m_selectionChosen = false;
    m_sections = rows.isEmpty() ? Sections{} : Sections{{SearchSection::ranked, rows}};
    setFlat(m_sections);
    Q_EMIT sectionsChanged();
    setCounts(int(rows.size()), std::nullopt);
    setSelectedID(rows.isEmpty() ? std::nullopt : std::optional<QString>(rows.first().id));
    setHoveredID(std::nullopt);
    setShowingRanked(true);
}

QCoro::Task<void> SearchViewModel::exitRanked()
{
    if (!m_isShowingRanked) {
        co_return;
    }
    co_await performSearch(m_query);
}

// --- Footer and notice -------------------------------------------------------------------------

QList<std::pair<QString, QString>> SearchViewModel::footerHints() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SearchViewModel", text); };
    const KeyTable<KeyAction> &table = keys();
    QList<std::pair<QString, QString>> hints{{tr("Navigate"), table.symbols({KeyAction::up, KeyAction::down})},
                                             {tr("Open"), table.symbols(KeyAction::open)}};
    if (selectedProfileID()) {
        switch (m_services.settings.primaryAction()) {
        case SettingsStore::PrimaryAction::message:
            hints.append({tr("Message"), table.symbols(KeyAction::message)});
            break;
        case SettingsStore::PrimaryAction::call:
            hints.append({tr("Call"), table.symbols(KeyAction::call)});
            break;
        case SettingsStore::PrimaryAction::mail:
            hints.append({tr("Mail"), table.symbols(KeyAction::mail)});
            break;
        }
    }
    hints.append({tr("Actions"), table.symbols(KeyAction::actions)});
    if (m_services.settings.aiEnabled() && !m_query.isEmpty()) {
        hints.append({tr("Ask Pallo"), table.symbols(KeyAction::ask)});
    }
    return hints;
}

QVariantList SearchViewModel::footerHintsValue() const
{
    QVariantList hints;
    for (const auto &[label, key] : footerHints()) {
        hints.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("key"), KeyGlyphs::keyLabel(key)}});
    }
    return hints;
}

QString SearchViewModel::storeError() const
{
    const SyncState state = m_services.sync.state();
    return state.isError() ? state.message : QString();
}

QString SearchViewModel::loadingLine() const
{
    const ProfileSyncEngine &sync = m_services.sync;
    const SyncState state = sync.state();
    if (state.isError() || (state.kind != SyncState::Kind::loading && sync.hasLoaded())) {
        return {};
    }
    if (state.kind != SyncState::Kind::loading || state.loaded <= 0) {
        // Before the first card is read (the records and the address book being opened).
        return tr("Loading contacts…");
    }
    // The C locale groups no digits; English stands in for it.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                              : QLocale();
    if (state.total < 0) {
        return tr("Loading contacts… %1").arg(locale.toString(qint64(state.loaded)));
    }
    return tr("Loading contacts… %1 of %2")
        .arg(locale.toString(qint64(state.loaded)), locale.toString(qint64(state.total)));
}

int SearchViewModel::circleColorIndex(const QString &tagID) const
{
    const std::optional<Tag> tag = m_services.tags.tag(tagID);
    return tag ? tag->colorIndex : 0;
}

void SearchViewModel::openDiagnostics() { m_services.router.push(Route::diagnostics()); }

qint64 SearchViewModel::photoVersion() const { return m_services.sync.photoVersion(); }

QByteArray SearchViewModel::photoFor(const QString &profileID)
{
    const qint64 version = photoVersion();
    if (m_thumbnails.entries().contains({profileID, version})) {
        return m_thumbnails.thumbnail(profileID, version);
    }
    const ThumbnailCache::Key key{profileID, version};
    const std::optional<Profile> found = profile(profileID);
    if (found && !m_loadingPhotos.contains(key)) {
        m_loadingPhotos.insert(key); // one load per key, however often the rows ask
        // Started after the asking binding is done: a load that finishes at once changes the
        // cache the binding reads.
        QMetaObject::invokeMethod(
            this, [this, profile = *found, key] { spawn(loadPhoto(profile, key), this, m_services.router); }, Qt::QueuedConnection);
    }
    return {};
}

QCoro::Task<void> SearchViewModel::loadPhoto(Profile profile, ThumbnailCache::Key key)
{
    QPointer<SearchViewModel> self(this);
    co_await m_thumbnails.load(std::move(profile), key.version, &m_services.sync);
    if (self) {
        m_loadingPhotos.remove(key);
    }
}

// --- Selection ------------------------------------------------------------------------------

void SearchViewModel::moveSelection(int delta)
{
    if (m_flat.isEmpty()) {
        return;
    }
    m_selectionMode = SelectionMode::keyboard;
    m_selectionChosen = true;
    setAnimatesSelection(true);
    setHoveredID(std::nullopt);
    const int current = selectedIndex();
    const std::optional<qsizetype> at = current >= 0 ? std::optional<qsizetype>(current) : std::nullopt;
    setSelectedID(m_flat.at(*movedSelection(at, delta, m_flat.size())).id);
}

void SearchViewModel::hover(const std::optional<QString> &id, const std::optional<QPointF> &point)
{
    if (!id) {
        setHoveredID(std::nullopt);
        return;
    }
    if (point) {
        // In either mode: rows that move under a still pointer (after typing, a keyboard move or a
        // refresh) send hovers from the same place, and none of them is the user's choice.
        if (m_lastPointer && qAbs(point->x() - m_lastPointer->x()) <= 0.5 &&
            qAbs(point->y() - m_lastPointer->y()) <= 0.5) {
            return;
        }
        m_lastPointer = point;
    }
    m_selectionMode = SelectionMode::mouse;
    m_selectionChosen = true;
    setAnimatesSelection(true);
    setHoveredID(id);
    setSelectedID(id);
}

void SearchViewModel::reveal(const QString &profileID)
{
    m_anchorProfileID = profileID;
    for (const SearchRowItem &row : m_flat) {
        if (row.profileID == profileID) {
            m_selectionChosen = true;
            setSelectedID(row.id);
            return;
        }
    }
}

std::optional<QString> SearchViewModel::selectedProfileID() const
{
    const SearchRowItem *row = findRow(m_selectedID);
    return row ? row->profileID : std::nullopt;
}

std::optional<SearchTarget> SearchViewModel::target() const
{
    const SearchRowItem *row = findRow(m_selectedID);
    if (!row) {
        return std::nullopt;
    }
    if (row->section == SearchSection::justHappened) {
        return SearchTarget{SearchTarget::Kind::moment, row->id.mid(7)};
    }
    if (row->tagID) {
        return SearchTarget{SearchTarget::Kind::tag, *row->tagID};
    }
    if (row->profileID) {
        return SearchTarget{SearchTarget::Kind::profile, *row->profileID};
    }
    return std::nullopt;
}

std::optional<QString> SearchViewModel::starredProfileID(int position) const
{
    if (position < 1 || position > starredLimit) {
        return std::nullopt;
    }
    int found = 0;
    for (const QString &id : m_services.starred.ids()) {
        if (findProfile(id) && ++found == position) {
            return id;
        }
    }
    return std::nullopt;
}

std::optional<Profile> SearchViewModel::profile(const QString &contactID) const
{
    const Profile *found = findProfile(contactID);
    return found ? std::optional<Profile>(*found) : std::nullopt;
}

std::optional<QString> SearchViewModel::countLabel() const
{
    if (m_tagCount) {
        return tr("%n circles", nullptr, *m_tagCount);
    }
    if (m_resultCount) {
        return tr("%n results", nullptr, *m_resultCount);
    }
    return std::nullopt;
}

// --- State ----------------------------------------------------------------------------------

void SearchViewModel::setFlat(const Sections &sections)
{
    QList<SearchRowItem> flat;
    for (const SearchSectionRows &section : sections) {
        flat += section.rows;
    }
    m_flat = flat;
    m_rows.setRows(m_flat);
    if (m_flat.isEmpty()) {
        setFocusInResults(false);
    }
}

void SearchViewModel::setFocusInResults(bool inResults)
{
    if (inResults != m_focusInResults) {
        m_focusInResults = inResults;
        Q_EMIT focusInResultsChanged();
    }
}

const SearchRowItem *SearchViewModel::findRow(const std::optional<QString> &id) const
{
    if (!id) {
        return nullptr;
    }
    for (const SearchRowItem &row : m_flat) {
        if (row.id == *id) {
            return &row;
        }
    }
    return nullptr;
}

int SearchViewModel::selectedIndex() const
{
    if (!m_selectedID) {
        return -1;
    }
    for (qsizetype i = 0; i < m_flat.size(); ++i) {
        if (m_flat.at(i).id == *m_selectedID) {
            return int(i);
        }
    }
    return -1;
}

void SearchViewModel::setSelectedID(const std::optional<QString> &id)
{
    if (id != m_selectedID) {
        m_selectedID = id;
        m_rows.setSelected(id);
        Q_EMIT selectedIDChanged();
    }
}

void SearchViewModel::setAnimatesSelection(bool animates)
{
    if (animates != m_animatesSelection) {
        m_animatesSelection = animates;
        Q_EMIT animatesSelectionChanged();
    }
}

void SearchViewModel::setHoveredID(const std::optional<QString> &id)
{
    if (id != m_hoveredID) {
        m_hoveredID = id;
        m_rows.setHovered(id);
        Q_EMIT hoveredIDChanged();
    }
}

void SearchViewModel::setSearching(bool searching)
{
    if (searching != m_isSearching) {
        m_isSearching = searching;
        Q_EMIT isSearchingChanged();
    }
}

void SearchViewModel::setShowingRanked(bool ranked)
{
    if (ranked != m_isShowingRanked) {
        m_isShowingRanked = ranked;
        Q_EMIT isShowingRankedChanged();
    }
}

void SearchViewModel::setCounts(std::optional<int> results, std::optional<int> tags)
{
    if (results != m_resultCount || tags != m_tagCount) {
        m_resultCount = results;
        m_tagCount = tags;
        Q_EMIT countsChanged();
    }
}
