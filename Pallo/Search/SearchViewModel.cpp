#include "Pallo/Search/SearchViewModel.h"

#include "Pallo/Navigation/BannerReport.h"
#include "Pallo/Profile/ProfileViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Theme/KeyGlyphs.h"
#include "Pallo/Views/RelativeDateText.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Memory.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"
#include "PalloCore/Search/MemoryContextBuilder.h"
#include "PalloCore/Search/StalenessRanker.h"

#include <QCursor>
#include <QPointer>

namespace {

// Each word with its first letter upper-case and the rest lower-case.
QString capitalizedWords(const QString &text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

} // namespace

SearchViewModel::SearchViewModel(AppEnvironment &env, std::chrono::milliseconds debounce, Clock now,
                                 QObject *parent)
    : QObject(parent), m_env(env), m_debounce(debounce), m_now(std::move(now)), m_activity(env.ai(), env.settings())
{
    m_ranking.setMaxThreadCount(1);
    // The profiles changed: the index and the maps follow, and the list with them.
    connect(&m_env.sync(), &ProfileSyncEngine::dataVersionChanged, this, &SearchViewModel::reload);
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, [this] { spawn(performSearch(m_pendingQuery), this, m_env.router()); });
    // What the default sections and the boosts read changed: the current query again, at once.
    const auto rerun = [this] { schedule(m_query, std::chrono::milliseconds(0)); };
    connect(&m_env.moments(), &MomentService::pendingChanged, this, rerun);
    connect(&m_env.settings(), &SettingsStore::semanticSearchEnabledChanged, this, rerun);
    connect(&m_env.starred(), &StarredStore::idsChanged, this, rerun);
    connect(&m_env.recents(), &RecentsStore::idsChanged, this, rerun);
    // The footer follows the selection, the query and the AI and primary-action settings.
    for (const auto signal : {&SearchViewModel::selectedIDChanged, &SearchViewModel::queryChanged}) {
        connect(this, signal, this, &SearchViewModel::footerHintsChanged);
    }
    connect(&m_env.settings(), &SettingsStore::aiEnabledChanged, this, &SearchViewModel::footerHintsChanged);
    connect(&m_env.settings(), &SettingsStore::primaryActionChanged, this, &SearchViewModel::footerHintsChanged);
    connect(&m_env.sync(), &ProfileSyncEngine::stateChanged, this, &SearchViewModel::storeErrorChanged);
    connect(&m_env.sync(), &ProfileSyncEngine::photoVersionChanged, this, &SearchViewModel::photoVersionChanged);
}

SearchViewModel::~SearchViewModel()
{
    m_pending.stop();
    m_ranking.waitForDone();
}

void SearchViewModel::setQuery(const QString &query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    Q_EMIT queryChanged();
    m_anchorProfileID.reset();
    m_selectionMode = SelectionMode::keyboard; // typing gives the selection back to the keyboard
    setAnimatesSelection(false);
    setSelectedID(std::nullopt);
    schedule(query, m_debounce);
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
    // A restart replaces the waiting search: only the newest scheduled text runs.
    m_pendingQuery = query;
    m_pending.start(std::max(delay, std::chrono::milliseconds(0)));
}

QCoro::Task<void> SearchViewModel::performSearch(QString query)
{
    m_pending.stop(); // a search still waiting does not run after this one
    const quint64 generation = ++m_generation;
    setSearching(true);
    Q_EMIT searchStarted(query);
    QPointer<SearchViewModel> self(this);
    const Sections found = co_await sections(query);
    if (!self || generation != m_generation) {
        co_return; // overtaken: the newer search clears isSearching
    }
    apply(found, query);
    setSearching(false);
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
                break;
            }
        }
    }
    if (!selection && findRow(m_selectedID)) {
        selection = m_selectedID;
    }
    if (!selection) {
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
    const ProfileSyncEngine &sync = m_env.sync();
    const QList<Profile> profiles = sync.profiles();
    // The engine's list and its positions are shared, not copied, and the index is built on a
    // worker: an unchanged list needs nothing, a changed one a few pointers here. What they replace
    // is freed on the ranking worker, after the rankings that still read it.
    if (!m_profiles.isSharedWith(profiles) || m_profiles.isEmpty()) {
        struct Replaced {
            QList<Profile> profiles;
            QHash<QString, qsizetype> positions;
            SearchIndex index;
            std::shared_ptr<ContactDates> dates;
        };
        Replaced replaced{std::exchange(m_profiles, profiles),
                          std::exchange(m_positionByID, sync.profilePositions()),
                          std::exchange(m_index, SearchIndex(profiles)),
                          std::exchange(m_contactDates, std::make_shared<ContactDates>(ContactDates{profiles, {}}))};
        m_ranking.start([replaced = std::move(replaced)]() mutable {
            replaced = {};
            Memory::returnFreed();
        });
    }
    schedule(m_query, std::chrono::milliseconds(0));
}

const Profile *SearchViewModel::findProfile(const QString &contactID) const
{
    const auto found = m_positionByID.constFind(contactID);
    return found == m_positionByID.cend() ? nullptr : &m_profiles.at(*found);
}

void SearchViewModel::appeared()
{
    seedPointer(QCursor::pos());
    reload();
    AppRouter &router = m_env.router();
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

// --- Ask ------------------------------------------------------------------------------------

QString SearchViewModel::askOutdatedText()
{
    return QCoreApplication::translate("SearchViewModel",
                                       "Your people changed while Pallo was thinking. Ask again.");
}

QCoro::Task<void> SearchViewModel::ask()
{
    const QString question = m_query.trimmed();
    if (!m_env.ai().isEnabled() || question.isEmpty() || m_isAsking) {
        co_return;
    }
    setAsking(true);
    const QList<Profile> candidates = askCandidates();
    if (candidates.isEmpty()) {
        setAsking(false);
        co_return;
    }
    const qint64 version = m_env.sync().dataVersion();
    const QString asked = m_query;
    QPointer<SearchViewModel> self(this);
    std::optional<QList<RankedCandidate>> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_env.ai().rank(question, candidates);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_env.router().showBanner(BannerState::warning(AIService::errorMessage(failure)));
    } else if (m_query != asked) {
        // The user typed on: the results of the newer text stay, without a word.
    } else if (m_env.sync().dataVersion() != version) {
        // The rows would name people as they were; saying so beats a silent nothing.
        m_env.router().showBanner(BannerState::info(askOutdatedText()));
    } else {
        showRanked(rankedRows(*answer));
    }
    setAsking(false);
}

QList<Profile> SearchViewModel::askCandidates() const
{
    const QList<Profile> profiles = m_env.sync().profiles();
    struct Match {
        QString id;
        int score;
    };
    QList<Match> matches;
    for (const Profile &profile : profiles) {
        int score = 0;
        for (const Interaction &memory : MemoryContextBuilder::memories(profile)) {
            score = std::max(score, MemoryContextBuilder::sharedTermCount(memory.text, m_query));
        }
        if (score >= 1) {
            matches.append({profile.person.id, score});
        }
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });

    QStringList ids;
    QSet<QString> seen;
    const auto add = [&](const QString &id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    };
    for (const SearchRowItem &row : m_flat) {
        if (row.profileID) {
            add(*row.profileID);
        }
    }
    for (const Match &match : matches) {
        add(match.id);
    }
    for (const Profile &profile : profiles) {
        add(profile.person.id);
    }

    // Whoever is kept off cloud AI is not offered to a provider that leaves this computer (the
    // cloud one, or a model server elsewhere), so the 40 places go to people who may be sent.
    const std::shared_ptr<AIProvider> provider = m_env.ai().provider();
    const bool cloud = provider ? provider->leavesDevice() : m_env.settings().aiProvider() == AIProviderID::claude;
    QList<Profile> candidates;
    for (const QString &id : ids) {
        const Profile *found = findProfile(id);
        if (!found || (cloud && found->record.aiCloudOptOut)) {
            continue;
        }
        candidates.append(*found);
        if (candidates.size() == askLimit) {
            break;
        }
    }
    return candidates;
}

QList<SearchRowItem> SearchViewModel::rankedRows(const QList<RankedCandidate> &answer) const
{
    QList<SearchRowItem> rows;
    for (const RankedCandidate &candidate : answer) {
        if (std::optional<SearchRowItem> row = rankedRow(candidate)) {
            rows.append(std::move(*row));
        }
    }
    return rows;
}

std::optional<SearchRowItem> SearchViewModel::rankedRow(const RankedCandidate &candidate) const
{
    const std::optional<Profile> found = profile(candidate.id);
    if (!found) {
        return std::nullopt;
    }
    SearchRowItem row;
    row.id = QStringLiteral("ranked:") + candidate.id;
    row.section = SearchSection::ranked;
    row.profileID = candidate.id;
    row.title = found->person.displayName();
    row.subtitle = candidate.reason;
    row.reason = candidate.reason;
    return row;
}

// --- Footer and notice -------------------------------------------------------------------------

QList<std::pair<QString, QString>> SearchViewModel::footerHints() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SearchViewModel", text); };
    const KeyTable<KeyAction> &table = keys();
    QList<std::pair<QString, QString>> hints{{tr("Navigate"), table.symbols({KeyAction::up, KeyAction::down})},
                                             {tr("Open"), table.symbols(KeyAction::open)}};
    if (selectedProfileID()) {
        switch (m_env.settings().primaryAction()) {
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
    if (m_env.settings().aiEnabled() && !m_query.isEmpty()) {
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
    const SyncState state = m_env.sync().state();
    return state.isError() ? state.message : QString();
}

int SearchViewModel::circleColorIndex(const QString &tagID) const
{
    const std::optional<Tag> tag = m_env.tags().tag(tagID);
    return tag ? tag->colorIndex : 0;
}

void SearchViewModel::openDiagnostics() { m_env.router().push(Route::diagnostics()); }

qint64 SearchViewModel::photoVersion() const { return m_env.sync().photoVersion(); }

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
            this, [this, profile = *found, key] { spawn(loadPhoto(profile, key), this, m_env.router()); }, Qt::QueuedConnection);
    }
    return {};
}

QCoro::Task<void> SearchViewModel::loadPhoto(Profile profile, ThumbnailCache::Key key)
{
    QPointer<SearchViewModel> self(this);
    co_await m_thumbnails.load(std::move(profile), key.version, &m_env.sync());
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
    setAnimatesSelection(true);
    setHoveredID(std::nullopt);
    std::optional<qsizetype> at;
    for (qsizetype i = 0; i < m_flat.size(); ++i) {
        if (m_selectedID && m_flat.at(i).id == *m_selectedID) {
            at = i;
            break;
        }
    }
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
    setAnimatesSelection(true);
    setHoveredID(id);
    setSelectedID(id);
}

void SearchViewModel::reveal(const QString &profileID)
{
    m_anchorProfileID = profileID;
    for (const SearchRowItem &row : m_flat) {
        if (row.profileID == profileID) {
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
    for (const QString &id : m_env.starred().ids()) {
        if (m_positionByID.contains(id) && ++found == position) {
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

// --- Keys ---------------------------------------------------------------------------------

const KeyTable<SearchViewModel::KeyAction> &SearchViewModel::keys()
{
    using enum KeyAction;
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Return, open},
        {Qt::Key_Right, open},
        {Qt::Key_Up, up},
        {Qt::Key_Down, down},
        {Qt::Key_Escape, leave},
        {Qt::CTRL | Qt::Key_Return, ask},
        {Qt::CTRL | Qt::Key_K, actions},
        {Qt::CTRL | Qt::Key_H, newContact},
        {Qt::CTRL | Qt::Key_N, capture},
        {Qt::CTRL | Qt::Key_Comma, settings},
        {Qt::CTRL | Qt::Key_M, message},
        {Qt::CTRL | Qt::Key_P, call},
        {Qt::CTRL | Qt::Key_E, mail},
        {Qt::CTRL | Qt::Key_G, gmail},
        {Qt::CTRL | Qt::Key_F, findMy},
        {Qt::CTRL | Qt::Key_J, logInteraction},
        {Qt::CTRL | Qt::Key_I, instagram},
        {Qt::CTRL | Qt::Key_L, linkedin},
        {Qt::CTRL | Qt::Key_1, starred1},
        {Qt::CTRL | Qt::Key_2, starred2},
        {Qt::CTRL | Qt::Key_3, starred3},
        {Qt::CTRL | Qt::Key_4, starred4},
        {Qt::CTRL | Qt::Key_5, starred5},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult SearchViewModel::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        return KeyResult::pass;
    }
    AppRouter &router = m_env.router();
    switch (*action) {
    case KeyAction::open:
        openSelection();
        return KeyResult::handled;
    case KeyAction::down:
        moveSelection(+1);
        return KeyResult::handled;
    case KeyAction::up:
        moveSelection(-1);
        return KeyResult::handled;
    case KeyAction::leave:
        if (router.overlay()) {
            router.dismissOverlay();
        } else if (m_isShowingRanked) {
            spawn(exitRanked(), this, m_env.router());
        } else if (!m_query.isEmpty()) {
            setQuery(QString());
        } else {
            return KeyResult::pass;
        }
        return KeyResult::handled;
    case KeyAction::ask:
        spawn(ask(), this, m_env.router(), BannerStyle::warning);
        return KeyResult::handled;
    case KeyAction::actions:
        if (router.overlay()) {
            return KeyResult::pass;
        }
        router.setOverlay(Overlay::actions(ActionContext::search(selectedProfileID())));
        return KeyResult::handled;
    case KeyAction::newContact:
        router.push(Route::contactForm(ContactFormMode::create()));
        return KeyResult::handled;
    case KeyAction::capture:
        m_env.startCapture(std::nullopt);
        return KeyResult::handled;
    case KeyAction::settings:
        m_env.openSettings();
        return KeyResult::handled;
    case KeyAction::message:
        return performOnSelection(ProfileAction::message());
    case KeyAction::call:
        return performOnSelection(ProfileAction::call());
    case KeyAction::mail:
        return performOnSelection(ProfileAction::mail());
    case KeyAction::gmail:
        return performOnSelection(ProfileAction::gmail());
    case KeyAction::findMy:
        return performOnSelection(ProfileAction::findMy());
    case KeyAction::logInteraction:
        return performOnSelection(ProfileAction::logInteraction());
    case KeyAction::instagram:
        return openFirstLink(QuickLink::Kind::instagram);
    case KeyAction::linkedin:
        return openFirstLink(QuickLink::Kind::linkedin);
    case KeyAction::starred1:
    case KeyAction::starred2:
    case KeyAction::starred3:
    case KeyAction::starred4:
    case KeyAction::starred5: {
        const int position = int(*action) - int(KeyAction::starred1) + 1;
        if (const std::optional<QString> id = starredProfileID(position)) {
            m_env.recents().record(*id);
            router.push(Route::profile(*id));
        }
        return KeyResult::handled;
    }
    }
    return KeyResult::pass;
}

KeyResult SearchViewModel::performOnSelection(const ProfileAction &action)
{
    const std::optional<QString> id = selectedProfileID();
    if (!id) {
        return KeyResult::pass;
    }
    m_env.profileModel(*id).actions().run(action);
    return KeyResult::handled;
}

KeyResult SearchViewModel::openFirstLink(QuickLink::Kind kind)
{
    const std::optional<QString> id = selectedProfileID();
    if (!id) {
        return KeyResult::pass;
    }
    ProfileViewModel &person = m_env.profileModel(*id);
    const std::optional<QuickLink> link = person.firstLink(kind);
    if (!link) {
        return KeyResult::pass;
    }
    person.actions().run(ProfileAction::link(link->id));
    return KeyResult::handled;
}

void SearchViewModel::openSelection()
{
    const std::optional<SearchTarget> selected = target();
    if (!selected) {
        return;
    }
    switch (selected->kind) {
    case SearchTarget::Kind::profile:
        m_env.recents().record(selected->id);
        m_env.router().push(Route::profile(selected->id));
        break;
    case SearchTarget::Kind::tag: {
        QString id = selected->id;
        id.replace(QLatin1Char(' '), QLatin1Char('-'));
        setQuery(QStringLiteral("#") + id + QLatin1Char(' '));
        m_env.router().requestSearchFocus();
        break;
    }
    case SearchTarget::Kind::moment:
        for (const MomentCandidate &candidate : m_env.moments().pending()) {
            if (candidate.id == selected->id) {
                m_env.router().push(Route::momentCapture(candidate));
                break;
            }
        }
        break;
    }
}

// --- Sections -------------------------------------------------------------------------------

bool SearchViewModel::isTagQuery(const QString &query)
{
    return query.startsWith(QLatin1Char('#')) &&
           std::none_of(query.cbegin(), query.cend(), [](QChar c) { return c.isSpace(); });
}

QCoro::Task<SearchViewModel::Sections> SearchViewModel::sections(QString query)
{
    if (isTagQuery(query)) {
        co_return tagSections(query.mid(1));
    }
    const ParsedQuery parsed = QueryParser::parse(query);
    if (parsed.isEmpty) {
        co_return defaultSections();
    }
    co_return co_await resultSections(parsed);
}

SearchViewModel::Sections SearchViewModel::tagSections(const QString &name) const
{
    const QList<Profile> profiles = m_env.sync().profiles();
    const QList<Tag> tags = m_env.tags().suggestions(name);
    if (tags.isEmpty()) {
        return {};
    }
    QList<SearchRowItem> rows;
    for (const Tag &tag : tags) {
        const int members = int(std::count_if(profiles.cbegin(), profiles.cend(), [&tag](const Profile &p) {
            return p.record.tags.contains(tag.id);
        }));
        SearchRowItem row;
        row.id = QStringLiteral("tag:") + tag.id;
        row.section = SearchSection::tags;
        row.tagID = tag.id;
        row.title = tag.name;
        row.subtitle = tr("%n people", nullptr, int(members));
        rows.append(row);
    }
    return {{SearchSection::tags, rows}};
}

SearchRowItem SearchViewModel::personRow(const Profile &profile, SearchSection section) const
{
    SearchRowItem row;
    row.id = profile.person.id;
    row.section = section;
    row.profileID = profile.person.id;
    row.title = profile.person.displayName();
    row.subtitle = profile.subtitle();
    return row;
}

SearchViewModel::Sections SearchViewModel::defaultSections() const
{
    Sections result;
    QSet<QString> shown;
    QList<SearchRowItem> moments;
    const QDateTime now = m_now();
    for (const MomentCandidate &candidate : m_env.moments().pending()) {
        if (moments.size() == justHappenedLimit) {
            break;
        }
        if (candidate.expiresAt <= now || !m_positionByID.contains(candidate.profileID)) {
            continue;
        }
        SearchRowItem row;
        row.id = QStringLiteral("moment:") + candidate.id;
        row.section = SearchSection::justHappened;
        row.title = candidate.eventTitle;
        row.subtitle = tr("Ended %1 · Add a memory").arg(RelativeDateText::numeric(candidate.endDate, now));
        moments.append(row);
    }
    if (!moments.isEmpty()) {
        result.append({SearchSection::justHappened, moments});
    }

    QList<SearchRowItem> starred;
    for (const QString &id : m_env.starred().ids()) {
        if (starred.size() == starredLimit) {
            break;
        }
        const Profile *found = findProfile(id);
        if (!found) {
            continue;
        }
        SearchRowItem row = personRow(*found, SearchSection::starred);
        row.badge = keys().symbols(KeyAction(int(KeyAction::starred1) + int(starred.size())));
        starred.append(row);
    }
    if (!starred.isEmpty()) {
        for (const SearchRowItem &row : starred) {
            shown.insert(row.id);
        }
        result.append({SearchSection::starred, starred});
    }

    QList<SearchRowItem> recent;
    for (const QString &id : m_env.recents().visibleIDs()) {
        const Profile *found = findProfile(id);
        if (shown.contains(id) || !found) {
            continue;
        }
        recent.append(personRow(*found, SearchSection::recent));
    }
    if (!recent.isEmpty()) {
        for (const SearchRowItem &row : recent) {
            shown.insert(row.id);
        }
        result.append({SearchSection::recent, recent});
    }

    QList<SearchRowItem> reachOut;
    const QList<StaleProfile> stale =
        StalenessRanker::rank(m_env.sync().profiles(), m_now(), shown.size() + reachOutLimit);
    for (const StaleProfile &entry : stale) {
        if (reachOut.size() == reachOutLimit) {
            break;
        }
        const Profile *found = findProfile(entry.id);
        if (shown.contains(entry.id) || !found) {
            continue;
        }
        SearchRowItem row = personRow(*found, SearchSection::reachOut);
        row.subtitle = reachOutSubtitle(*found);
        reachOut.append(row);
    }
    if (!reachOut.isEmpty()) {
        result.append({SearchSection::reachOut, reachOut});
    }
    return result;
}

QString SearchViewModel::reachOutSubtitle(const Profile &profile) const
{
    const std::optional<QDateTime> last = profile.record.lastContacted();
    QString text = last ? tr("Last contacted %1").arg(RelativeDateText::entryDate(*last, m_now()))
                        : tr("Never contacted");
    QStringList names;
    for (const QString &id : profile.record.tags) {
        const std::optional<Tag> tag = m_env.tags().tag(id);
        names.append(tag ? tag->name : capitalizedWords(id));
    }
    const QString joined = names.join(QStringLiteral(", "));
    return joined.isEmpty() ? text : text + QStringLiteral(" · ") + joined;
}

QCoro::Task<SearchViewModel::Sections> SearchViewModel::resultSections(ParsedQuery parsedQuery)
{
    const ParsedQuery query = resolvingTagFilters(parsedQuery);
    SearchBoosts boosts = makeBoosts();
    const SearchIndex index = m_index;
    QPointer<SearchViewModel> self(this);
    QList<SearchHit> hits = co_await runOn(&m_ranking, [query, index, boosts, dates = m_contactDates]() mutable {
        if (dates) {
            if (!dates->dates) {
                QHash<QString, QDateTime> last;
                for (const Profile &profile : std::as_const(dates->profiles)) {
                    if (const std::optional<QDateTime> date = profile.record.lastContacted()) {
                        last.insert(profile.person.id, *date);
                    }
                }
                dates->dates = std::move(last);
                dates->profiles = {};
            }
            boosts.lastContacted = *dates->dates;
        }
        return SearchEngine::rank(query, index, boosts, lexicalLimit);
    });
    if (!self) {
        co_return Sections{};
    }
    // People found by meaning: only for questions of two words or more, after the lexical hits.
    if (m_env.embeddings() && m_env.settings().semanticSearchEnabled() && query.terms.size() >= 2) {
        const QList<SemanticHit> semantic =
            co_await m_env.semanticIndex().search(query.raw, m_env.sync().profiles(), semanticLimit);
        if (!self) {
            co_return Sections{};
        }
        hits = SearchEngine::merge(hits, semantic, semanticLimit, semanticThreshold);
    }

    QSet<QString> used;
    QList<SearchRowItem> results;
    QList<SearchRowItem> alsoMatches;
    for (const SearchHit &hit : hits) {
        const Profile *found = findProfile(hit.id);
        if (!found || used.contains(found->person.id)) {
            continue;
        }
        used.insert(found->person.id);
        const bool lexical = hit.tier == MatchTier::lexical;
        SearchRowItem row = personRow(*found, lexical ? SearchSection::results : SearchSection::alsoMatches);
        row.titleEmphasis = drawableRanges(row.title, hit.nameRanges);
        if (const std::optional<QString> snippet = MemoryContextBuilder::snippet(*found, query.raw)) {
            row.subtitle = snippet;
        }
        row.reason = hit.reason;
        (lexical ? results : alsoMatches).append(row);
    }
    Sections result;
    if (!results.isEmpty()) {
        result.append({SearchSection::results, results});
    }
    if (!alsoMatches.isEmpty()) {
        result.append({SearchSection::alsoMatches, alsoMatches});
    }
    co_return result;
}

ParsedQuery SearchViewModel::resolvingTagFilters(ParsedQuery query) const
{
    for (QString &filter : query.tagFilters) {
        if (m_env.tags().tag(filter)) {
            continue;
        }
        QString spaced = filter;
        spaced.replace(QLatin1Char('-'), QLatin1Char(' '));
        if (m_env.tags().tag(spaced)) {
            filter = spaced;
        }
    }
    return query;
}

SearchBoosts SearchViewModel::makeBoosts() const
{
    SearchBoosts boosts;
    const QDateTime now = m_now();
    const QStringList starred = m_env.starred().ids();
    boosts.starred = QSet<QString>(starred.cbegin(), starred.cend());
    for (const QString &id : m_env.recents().ids()) {
        if (!boosts.recentOpens.contains(id)) {
            boosts.recentOpens.insert(id, now);
        }
    }
    boosts.now = now;
    return boosts;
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
