#pragma once

#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchHit.h"
#include "PalloCore/Search/SearchIndex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Whether and how well one index entry matches a query. Every circle filter must be among the
// person's circles and every term must match some field; a term scores the best field weight
// times the factor of its kind of match there, and the entry scores the mean over the terms.
// Pure and thread-safe. Terms are compared in NFC, the form of all index text.
class LexicalScorer {
public:
    // Kinds of match, best first; the first rule that holds in a field is also the best.
    enum class MatchKind { exact, prefix, acronym, fuzzy, substring };

    // A term and how it matched the name field, for highlighting.
    struct NameMatch {
        QString term;
        MatchKind kind = MatchKind::exact;

        friend bool operator==(const NameMatch &, const NameMatch &) = default;
    };

    // 1.0, 0.85, 0.7, 0.55 and 0.4.
    static constexpr double factor(MatchKind kind)
    {
        switch (kind) {
        case MatchKind::exact:
            return 1.0;
        case MatchKind::prefix:
            return 0.85;
        case MatchKind::acronym:
            return 0.7;
        case MatchKind::fuzzy:
            return 0.55;
        case MatchKind::substring:
            return 0.4;
        }
        return 0;
    }

    // A lexical hit with the mean score (0 to 1) and the name ranges, or nothing.
    static std::optional<SearchHit> score(const IndexEntry &entry, const QStringList &terms,
                                          const QStringList &tagFilters);
    static std::optional<SearchHit> score(const IndexEntry &entry, const ParsedQuery &query);

    // The kind of the first rule that holds for `term` in one field, or nothing. `nameJoined`
    // only for the name field.
    static std::optional<MatchKind> fieldMatch(QStringView term, const QList<QStringView> &tokens,
                                               QStringView text,
                                               const std::optional<QStringView> &nameJoined);

    // Whether the term (2 characters or more) spells the first characters of consecutive tokens.
    static bool isAcronym(QStringView term, const QList<QStringView> &tokens);
    static bool isAcronym(const QString &term, const QStringList &tokens);
    // Whether the term (4 characters or more) is within one edit of some token.
    static bool isFuzzy(QStringView term, const QList<QStringView> &tokens);
    static bool isFuzzy(const QString &term, const QStringList &tokens);
    // Where the matched terms occur in the display name (ignoring case and diacritics, not
    // width): exact and prefix matches only at word starts, substring matches everywhere;
    // overlapping or touching ranges merged.
    static QList<NameRange> nameRanges(const QList<NameMatch> &matches, const QString &name);
};

Q_DECLARE_METATYPE(LexicalScorer::MatchKind)
