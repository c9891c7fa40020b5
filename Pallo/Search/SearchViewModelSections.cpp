// What the list shows for a query: the circle rows, the default sections, and the people found by
// their words and (for questions) by meaning.

#include "Pallo/Search/SearchViewModel.h"

#include "Pallo/Views/RelativeDateText.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileJoin.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Moments/MomentService.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Records/StarredStore.h"
#include "PalloCore/Records/TagCatalog.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"
#include "PalloCore/Search/MemoryContextBuilder.h"
#include "PalloCore/Search/StalenessRanker.h"

#include <QPointer>

namespace {

// Each word with its first letter upper-case and the rest lower-case.
QString capitalizedWords(const QString &text)
{
    QString result = text.toLower();
    bool wordStart = true;
    // Only white space starts a new word: "BOOK club" becomes "Book Club", but "follow-up" becomes
    // "Follow-up".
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

// "#fam" is a tag still being typed, while "#fam " and "#fam anna" go to the query parser. A lone
// "#" counts too, and asks tagSections() for suggestions on an empty name.
bool SearchViewModel::isTagQuery(const QString &query)
{
    return query.startsWith(QLatin1Char('#')) &&
           std::none_of(query.cbegin(), query.cend(), [](QChar c) { return c.isSpace(); });
}

// The query is taken by value so that the coroutine owns its text instead of referring to a string
// of the caller.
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
    const QList<Profile> profiles = m_services.sync.profiles();
    const QList<Tag> tags = m_services.tags.suggestions(name);
    if (tags.isEmpty()) {
        return {};
    }
    QList<SearchRowItem> rows;
    for (const Tag &tag : tags) {
        // A suggested tag that nobody carries still gets its row, with a count of 0.
        const int members = int(std::count_if(profiles.cbegin(), profiles.cend(), [&tag](const Profile &p) {
            return p.record->tags.contains(tag.id);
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

// Returns a pointer into m_profiles, or null for an unknown id. It holds only while that list is
// unchanged, so look the person up again after a co_await instead of keeping the pointer.
const Profile *SearchViewModel::findProfile(const QString &contactID) const
{
    const qsizetype found = ProfileJoin::positionOf(m_positionByID, m_profiles, contactID);
    return found < 0 ? nullptr : &m_profiles.at(found);
}

SearchRowItem SearchViewModel::personRow(const Profile &profile, SearchSection section) const
{
    SearchRowItem row;
    row.id = profile.person->id;
    row.section = section;
    row.profileID = profile.person->id;
    row.title = profile.person->displayName();
    row.subtitle = profile.subtitle();
    return row;
}

// Builds the sections from the top down and leaves out empty ones. The set named shown collects
// the people listed under starred and recent, and later sections skip them: a starred person who
// was also opened lately appears under starred only. Moment rows do not enter the set, so their
// person can still appear further down.
SearchViewModel::Sections SearchViewModel::defaultSections() const
{
    Sections result;
    QSet<QString> shown;
    QList<SearchRowItem> moments;
    const QDateTime now = m_now();
    for (const MomentCandidate &candidate : m_services.moments.pending()) {
        // The limit counts rows made, not candidates read, so expired moments and those of unknown
        // people take up no place.
        if (moments.size() == justHappenedLimit) {
            break;
        }
        if (candidate.expiresAt <= now || !findProfile(candidate.profileID)) {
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
    for (const QString &id : m_services.starred.ids()) {
        if (starred.size() == starredLimit) {
            break;
        }
        const Profile *found = findProfile(id);
        if (!found) {
            continue;
        }
        SearchRowItem row = personRow(*found, SearchSection::starred);
        // The size before appending is the index of the new row, so the third row, at size 2, gets
        // the key of starred3.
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
    for (const QString &id : m_services.recents.visibleIDs()) {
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
    // People already shown may lead this ranking, so it asks for that many more. With 4 shown and
    // a limit of 3 it asks for 7, which leaves 3 even if all 4 are among them.
    const QList<StaleProfile> stale = staleRanking(shown.size() + reachOutLimit);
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

// Keeps the last ranking and reuses it on two levels. The prepared data lasts as long as the
// profile list is the same one. The ranking itself is redone when the limit differs, when the
// clock has gone back before rankedAt, or once changesAt is reached; an invalid changesAt sets no
// end time.
QList<StaleProfile> SearchViewModel::staleRanking(qsizetype limit) const
{
    const QList<Profile> profiles = m_services.sync.profiles();
    const QDateTime now = m_now();
    std::optional<StaleRanking> &kept = m_staleRanking;
    // Shared storage stands in for comparing the profiles one by one. While the kept copy exists,
    // writing to the other list detaches it, so a list changed since then no longer shares.
    if (kept && kept->prepared.profiles().isSharedWith(profiles)) {
        if (kept->limit == limit && now >= kept->rankedAt &&
            (!kept->changesAt.isValid() || now < kept->changesAt)) {
            return kept->ranking;
        }
    } else {
        kept = StaleRanking{StalenessRanker::prepare(profiles), 0, {}, {}, {}};
    }
    kept->limit = limit;
    kept->rankedAt = now;
    kept->ranking = StalenessRanker::rankPrepared(kept->prepared, now, limit, &kept->changesAt);
    return kept->ranking;
}

QString SearchViewModel::reachOutSubtitle(const Profile &profile) const
{
    const std::optional<QDateTime> last = profile.record->lastContacted();
    QString text = last ? tr("Last contacted %1").arg(RelativeDateText::entryDate(*last, m_now()))
                        : tr("Never contacted");
    QStringList names;
    // A tag id that the catalog does not know is still shown, in a readable form: "book club"
    // appears as "Book Club".
    for (const QString &id : profile.record->tags) {
        const std::optional<Tag> tag = m_services.tags.tag(id);
        names.append(tag ? tag->name : capitalizedWords(id));
    }
    const QString joined = names.join(QStringLiteral(", "));
    return joined.isEmpty() ? text : text + QStringLiteral(" · ") + joined;
}

// Ranks by words, adds matches by meaning where the query qualifies, then builds the rows. The
// inputs of the word ranking are copied before the first wait, so it works on one state of the
// index even if m_index is replaced meanwhile. After each wait self is checked before a member is
// touched.
QCoro::Task<SearchViewModel::Sections> SearchViewModel::resultSections(ParsedQuery parsedQuery)
{
    const ParsedQuery query = resolvingTagFilters(parsedQuery);
    SearchBoosts boosts = makeBoosts();
    const SearchIndex index = m_index;
    QPointer<SearchViewModel> self(this);
    QList<SearchHit> hits = co_await runOn(&m_ranking, [query, index, boosts, dates = m_contactDates]() mutable {
        // makeBoosts() leaves lastContacted empty. It is filled in here so that going through the
        // profiles is part of the ranking task.
        if (dates) {
            boosts.lastContacted = dates->lastContacted();
        }
        return SearchEngine::rank(query, index, boosts, lexicalLimit);
    });
    if (!self) {
        co_return Sections{};
    }
    // People found by meaning: only for questions of two words or more, after the lexical hits.
    if (m_services.semanticIndex.index() && m_services.settings.semanticSearchEnabled() && query.terms.size() >= 2) {
        const QList<SemanticHit> semantic =
            co_await m_services.semanticIndex.search(query.raw, m_services.sync.profiles(), semanticLimit);
        if (!self) {
            co_return Sections{};
        }
        hits = SearchEngine::merge(hits, semantic, semanticLimit, semanticThreshold);
    }

    const QSet<QString> memoryTerms = MemoryContextBuilder::queryTerms(query.raw);
    QSet<QString> used;
    QList<SearchRowItem> results;
    QList<SearchRowItem> alsoMatches;
    for (const SearchHit &hit : hits) {
        // The lookup comes after the waits, so a person who has left m_profiles meanwhile is
        // dropped. The first hit for a person decides their section, and later ones are ignored.
        const Profile *found = findProfile(hit.id);
        if (!found || used.contains(found->person->id)) {
            continue;
        }
        used.insert(found->person->id);
        const bool lexical = hit.tier == MatchTier::lexical;
        SearchRowItem row = personRow(*found, lexical ? SearchSection::results : SearchSection::alsoMatches);
        row.titleEmphasis = drawableRanges(row.title, hit.nameRanges);
        // A snippet from the person's memories takes the place of the usual subtitle; without one,
        // the subtitle from personRow() stays.
        if (const std::optional<QString> snippet = MemoryContextBuilder::snippet(*found, memoryTerms)) {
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

// Undoes the hyphens that openSelection() puts into a tag filter. An exact match is tried first,
// so a tag with a hyphen in its own id is kept. "close-friends" becomes "close friends" only if
// the catalog knows the spaced form; otherwise the filter stays as it was.
ParsedQuery SearchViewModel::resolvingTagFilters(ParsedQuery query) const
{
    for (QString &filter : query.tagFilters) {
        if (m_services.tags.tag(filter)) {
            continue;
        }
        QString spaced = filter;
        spaced.replace(QLatin1Char('-'), QLatin1Char(' '));
        if (m_services.tags.tag(spaced)) {
            filter = spaced;
        }
    }
    return query;
}

// Works the dates out on the first call and then lets go of the profiles, so later calls rely on
// the stored dates alone. The returned reference points into this object and ends with it. No lock
// is taken, so calls must not overlap.
const QHash<QString, QDateTime> &SearchViewModel::ContactDates::lastContacted()
{
    if (!dates) {
        dates = SearchBoosts::lastContacts(profiles);
        profiles = {};
    }
    return *dates;
}

SearchBoosts SearchViewModel::makeBoosts() const
{
    SearchBoosts boosts;
    const QDateTime now = m_now();
    const QStringList starred = m_services.starred.ids();
    boosts.starred = QSet<QString>(starred.cbegin(), starred.cend());
    for (const QString &id : m_services.recents.ids()) {
        if (!boosts.recentOpens.contains(id)) {
            // Each recent id gets the same time as boosts.now, so the order of the recents list is
            // not carried into the boosts.
            boosts.recentOpens.insert(id, now);
        }
    }
    boosts.now = now;
    return boosts;
}
