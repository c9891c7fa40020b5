#pragma once

#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchHit.h"
#include "PalloCore/Search/SearchIndex.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// What lifts a person in the lexical ranking, as of `now`. A plain value built on the main thread
// and copied to the ranking task.
struct SearchBoosts {
    static constexpr double starredFactor = 1.15;
    static constexpr double recentOpenFactor = 1.1;
    static constexpr double recentContactFactor = 1.05;
    static constexpr qint64 recentOpenSeconds = 604800;     // 7 days, either side of now
    static constexpr qint64 recentContactSeconds = 2592000; // 30 days, either side of now

    QSet<QString> starred;
    QHash<QString, QDateTime> recentOpens;   // when each person's page was last opened
    QHash<QString, QDateTime> lastContacted; // when each person was last contacted
    QDateTime now;

    // At least 1.0: 1.15 when starred, times 1.1 when opened within 7 days of now, times 1.05 when
    // contacted within 30 days of now (bounds inclusive).
    double multiplier(const QString &id) const;
    // The multiplier of a person with these boosts.
    static double multiplier(bool starred, bool recentlyOpened, bool recentlyContacted);
    // Whether `date` lies within `seconds` of now, either side (inclusive).
    bool isWithin(const QDateTime &date, qint64 seconds) const;
    // For `lastContacted`: each profile's last contact by id, for the profiles that have one (of
    // two profiles with one id, the later). Reads every timeline: made once per profile list.
    static QHash<QString, QDateTime> lastContacts(const QList<Profile> &profiles);

    friend bool operator==(const SearchBoosts &, const SearchBoosts &) = default;
};

// Ranks the people of a search index for a query and appends semantic hits. Pure and thread-safe:
// the search screen runs it on a background task over copies of the index and the boosts.
class SearchEngine {
public:
    // The lexical hits, best first, at most `limit`: every entry scored as LexicalScorer::score
    // does, times the boosts' multiplier; equal scores in name order (the index's collation),
    // then by id. Nothing for an empty query.
    static QList<SearchHit> rank(const ParsedQuery &query, const SearchIndex &index,
                                 const SearchBoosts &boosts, qsizetype limit);
    // Makes what ranking over `index` with `boosts` makes first and keeps with the index (the
    // boosts' multipliers), so that the first ranking does not; waits until the index is built.
    // For the worker that follows a new index.
    static void prepare(const SearchIndex &index, const SearchBoosts &boosts);
    // The lexical hits unchanged, followed by at most `limit` semantic hits that reach the
    // threshold (inclusive) and are not lexical hits, most similar first (stable).
    static QList<SearchHit> merge(const QList<SearchHit> &lexical, const QList<SemanticHit> &semantic,
                                  qsizetype limit, double threshold);
};
