#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// A half-open range [start, end) of UTF-16 positions in a person's display name
// (IndexEntry::fullName), always on character (grapheme cluster) boundaries, so
// `fullName.mid(start, end - start)` is the highlighted text.
struct NameRange {
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const NameRange &, const NameRange &) = default;
};

// How a hit was found; ordered by raw value, so semantic < lexical.
enum class MatchTier { semantic = 0, lexical = 1 };

// The tier with that raw value; nothing for any other integer.
std::optional<MatchTier> matchTierFromRawValue(int raw);

// One ranked person. A plain value; `reason` is filled by the search screen, never the engine.
struct SearchHit {
    QString id;
    // Lexical hits: the scorer's score times the boost multiplier; semantic hits: the similarity.
    double score = 0;
    // Sorted, never overlapping or touching; empty for semantic hits.
    QList<NameRange> nameRanges;
    MatchTier tier = MatchTier::lexical;
    std::optional<QString> reason;

    friend bool operator==(const SearchHit &, const SearchHit &) = default;
};

// A person found by meaning, with the similarity of their embedding to the query text.
struct SemanticHit {
    QString id;
    double similarity = 0;

    friend bool operator==(const SemanticHit &, const SemanticHit &) = default;
};

Q_DECLARE_METATYPE(NameRange)
Q_DECLARE_METATYPE(SearchHit)
Q_DECLARE_METATYPE(SemanticHit)
