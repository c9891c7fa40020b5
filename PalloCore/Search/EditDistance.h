#pragma once

#include <QList>
#include <QStringView>

#include <optional>

// Bounded optimal-string-alignment distance (insertions, deletions, substitutions and adjacent
// transpositions, each costing 1) between sequences of characters (grapheme clusters) compared by
// canonical equivalence. Pure and thread-safe.
class EditDistance {
public:
    // The distance when it is at most `limit` (>= 0), else nothing.
    static std::optional<int> distance(QStringView a, QStringView b, int limit);
    static std::optional<int> distance(const QList<QStringView> &a, const QList<QStringView> &b, int limit);
};
