#pragma once

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

// What the user typed into the search field, ready for the scorer.
struct ParsedQuery {
    QString raw; // unchanged, not trimmed
    // Folded, lower-case runs of letters and numbers, in text order, duplicates kept.
    QStringList terms;
    // One circle id per "#name" word, in order, duplicates kept.
    QStringList tagFilters;
    bool isQuestion = false;
    bool isEmpty = true; // no terms and no filters

    friend bool operator==(const ParsedQuery &, const ParsedQuery &) = default;
};

// Turns search-field text into a ParsedQuery. Pure and thread-safe.
class QueryParser {
public:
    // Never fails: every text, including the empty one, yields a query.
    static ParsedQuery parse(const QString &text);
    // Terms that make a query of four terms or more read as a question.
    static const QSet<QString> &questionWords();
};

Q_DECLARE_METATYPE(ParsedQuery)
