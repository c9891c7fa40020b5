#pragma once

#include "PalloCore/Records/Profile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Which timeline entries are memories (user-written entries whose text is not blank, also once
// without hidden controls), their order, the memory texts of a person for embeddings, prompts and
// the content hash, relevance to a query and excerpts around the query's words. Pure and
// thread-safe; memory texts are used as stored, untrimmed (what leaves this computer is cleaned
// as it is written into the request).
class MemoryContextBuilder {
public:
    static constexpr qsizetype maxMemories = 8;
    static constexpr qsizetype memoryBudget = 2000; // user-perceived characters
    static constexpr qsizetype maxMemoryLength = 400;
    static constexpr qsizetype excerptLead = 80;    // characters kept before the first match
    static constexpr qsizetype excerptLength = 296; // characters, without the ellipses
    static constexpr qsizetype rankingExcerpts = 3;

    // Removed from every query before it is compared with memory text (folded tokens).
    static const QStringList &stopWords();
    // Conversational openings stripped from a query before it is embedded, tried in order.
    static const QStringList &queryPreambles();

    // The person's memories, newest first; equal dates by the upper-case text of their ids.
    static QList<Interaction> memories(const Profile &profile);
    // The same, as pointers into profile.record->interactions (valid while the profile is).
    static QList<const Interaction *> sortedMemories(const Profile &profile);

    // The newest eight memories, each cut to 400 characters or the remaining budget of 2,000
    // (each memory costs its length plus one). Empty when the person has none.
    static QStringList memoryTexts(const Profile &profile);
    // memoryTexts joined with line feeds.
    static QString memoryText(const Profile &profile);

    // The folded, lower-case tokens of the query, without the stop words.
    static QSet<QString> queryTerms(const QString &query);
    // How many distinct query terms occur among the folded tokens of `text`.
    static int sharedTermCount(const QString &text, const QString &query);
    // Stable: more shared terms first, then the later date, then the smaller id text.
    static void sortByRelevance(QList<Interaction> &memories, const QString &query);
    static QList<Interaction> relevantMemories(const Profile &profile, const QString &query);
    // At most 296 characters of `text` starting 80 characters before the earliest query term
    // (found ignoring case and diacritics, not width), with "…" where text was cut off.
    static QString excerpt(const QString &text, const QString &query);
    // "You wrote: “excerpt”" of the most relevant memory when it shares a term with the query.
    static std::optional<QString> snippet(const Profile &profile, const QString &query);
    // The same for the query's terms (queryTerms), for callers that make snippets for many people.
    static std::optional<QString> snippet(const Profile &profile, const QSet<QString> &terms);
    // Excerpts of the three most relevant memories joined with " | ", for AI ranking.
    static QString rankingMemories(const Profile &profile, const QString &query);
    // The query without a leading preamble such as "people who like ", trimmed.
    static QString semanticQuery(const QString &query);
};
