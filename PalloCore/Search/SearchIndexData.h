#pragma once

// The built form of a SearchIndex, read by the ranking engine. Immutable once built; shared by
// every copy of the index. Internal to the search engine.

#include "PalloCore/Search/SearchIndex.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct SearchIndexData {
    static constexpr int fieldCount = int(SearchFields::allCases.size());

    // A piece of one of the buffers below.
    struct Span {
        quint32 begin = 0;
        quint32 size = 0;
    };

    // One field of one entry (cell id = entry * fieldCount + field). Absent when text.size is 0.
    struct Cell {
        Span text;                // in `text`
        Span initials;            // in `initials`: the first character of every token, in order
        quint64 initialsMask = 0; // bit (first UTF-16 unit & 63) of every initial
        quint32 tokenCount = 0;
        // Some separating character holds a letter or number after its first scalar, so a term
        // may occur in the text without occurring in a token: substring matches read the text.
        bool irregular = false;
        bool initialsSimple = true; // every initial is a single UTF-16 unit
    };

    struct Entry {
        QString id;
        QString fullName;
        QStringList tags;
        Span nameJoined;     // in `text`; size 0 when there is none
        quint16 present = 0; // bit per present field
        qint32 nameRank = 0; // position of fullName in name order; equal names share a rank
    };

    // A distinct token of the whole index.
    struct Token {
        quint32 begin = 0; // in `vocabulary`
        quint32 size = 0;
        quint32 characters = 0; // grapheme clusters
        bool simple = true;     // every character is a single UTF-16 unit
    };

    QString text; // folded field texts and joined names
    QString initials;
    std::vector<Entry> entries;
    std::vector<Cell> cells;

    // Distinct tokens, each followed by U+0000 (which no term contains).
    QString vocabulary;
    std::vector<Token> tokens;
    // Cells holding each token: postings[postingStart[t] .. postingStart[t + 1]).
    std::vector<quint32> postingStart;
    std::vector<quint32> postings;
    // Token ids by character count; the last list holds every longer token.
    static constexpr int lengthBuckets = 64;
    std::vector<std::vector<quint32>> tokensByLength;

    // Entries by id: the first entry with the id, then the chain of later ones.
    QHash<QString, qint32> firstEntryWithID;
    std::vector<qint32> nextEntryWithSameID;

    QStringView view(Span span, const QString &buffer) const
    {
        return QStringView(buffer).sliced(span.begin, span.size);
    }
    QStringView tokenText(quint32 token) const
    {
        return QStringView(vocabulary).sliced(tokens[token].begin, tokens[token].size);
    }
    // The token whose text covers `position` of `vocabulary`.
    quint32 tokenAt(qsizetype position) const;
};
