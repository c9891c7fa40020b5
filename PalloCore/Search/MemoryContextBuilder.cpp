/*
 * Picks a person's memories out of the profile's interactions, then orders, cuts and quotes them.
 * Two paths start from that choice. memoryTexts() takes the newest memories without regard to a
 * query and spends a character budget on them. The query path reduces the query to a set of folded
 * terms, counts how many of them each memory shares, ranks by that count and then by date, and
 * cuts an excerpt around the earliest term. Nothing is kept between calls except the constant word
 * lists.
 */
#include "PalloCore/Search/MemoryContextBuilder.h"

#include "PalloCore/AI/JSONValue.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/SearchIndex.h"
#include "PalloCore/Search/SearchText.h"

#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

// Orders ids as their upper-case hyphenated texts compare, without building the texts.
bool idTextLess(const QUuid &a, const QUuid &b)
{
    // Comparing the fields as numbers gives the order of the texts because each field prints as
    // hex digits of fixed width, most significant first, the hyphens stand at the same places, and
    // the digits 0-9 sort before A-F. A change to this order also changes which of two memories of
    // the same second comes first.
    return std::tie(a.data1, a.data2, a.data3) < std::tie(b.data1, b.data2, b.data3) ||
           (std::tie(a.data1, a.data2, a.data3) == std::tie(b.data1, b.data2, b.data3) &&
            std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4),
                                         std::end(b.data4)));
}

// The whole second of `date` (rounded down), as records keep dates; the least value when invalid.
qint64 wholeSecond(const QDateTime &date)
{
    // The least value puts undated entries last when sorting newest first.
    if (!date.isValid())
        return std::numeric_limits<qint64>::min();
    const qint64 ms = date.toMSecsSinceEpoch();
    // Integer division rounds toward zero, so times before 1970 need a correction: -1500 ms gives
    // -1 with remainder -500, hence -2, while -2000 ms has no remainder and stays -2.
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

// Newest first; equal dates by the id's text.
bool newerFirst(const Interaction &a, const Interaction &b)
{
    const qint64 secondA = wholeSecond(a.date);
    const qint64 secondB = wholeSecond(b.date);
    if (secondA != secondB)
        return secondA > secondB;
    return idTextLess(a.id, b.id);
}

// The folded, lower-case tokens of `text`.
QSet<QString> termSet(const QString &text)
{
    const QStringList tokens = SearchIndex::tokenize(Text::searchFolded(text));
    return QSet<QString>(tokens.begin(), tokens.end());
}

using TermViews = QVarLengthArray<QStringView, 8>;

// How many of `terms` are among the folded tokens of `text`. Folds into `scratch`, so that a
// caller counting many texts allocates nothing per text.
int sharedCount(QStringView text, const TermViews &terms, QString &scratch)
{
    if (terms.isEmpty())
        return 0;
    // resize(0) keeps the allocated buffer for the next text, where clear() would release it.
    scratch.resize(0);
    Text::appendSearchFolded(text, scratch);
    // A working copy from which found terms are removed, so a repeated word counts once: "jazz
    // club jazz" against the terms jazz and tea gives 1.
    TermViews missing = terms;
    int count = 0;
    SearchText::forEachToken(scratch, [&](qsizetype begin, qsizetype end, qsizetype) {
        const QStringView token = QStringView(scratch).sliced(begin, end - begin);
        for (qsizetype i = 0; i < missing.size(); ++i) {
            if (missing[i] == token) {
                // The last term fills the gap, which avoids shifting the rest. The order of the
                // terms doesn't matter, and the loop ends right after the removal.
                missing[i] = missing.back();
                missing.removeLast();
                ++count;
                break;
            }
        }
    });
    return count;
}

int sharedCount(QStringView text, const QSet<QString> &terms)
{
    QString scratch;
    // The views point into the strings of `terms`, so the set must outlive them; this holds even
    // for a temporary set passed as the argument, which lives until the call is over.
    return sharedCount(text, TermViews(terms.cbegin(), terms.cend()), scratch);
}

// A text of nothing but hidden controls (an earlier version stored them) and invisible marks
// shows and is sent as nothing (JSONValue::sentText): it is blank too.
bool isMemory(const Interaction &entry)
{
    return entry.source.kind == Interaction::Source::Case::user &&
           !Text::isBlank(JSONValue::sentText(entry.text));
}

void sortByRelevance(QList<Interaction> &memories, const QSet<QString> &terms)
{
    // The counts are worked out once per memory, before sorting, so that the comparator doesn't
    // fold and tokenize texts at each comparison.
    QList<std::pair<int, Interaction>> weighed;
    weighed.reserve(memories.size());
    const TermViews views(terms.cbegin(), terms.cend());
    QString scratch;
    for (const Interaction &memory : std::as_const(memories))
        weighed.append({sharedCount(memory.text.toString(), views, scratch), memory});
    std::stable_sort(weighed.begin(), weighed.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return newerFirst(a.second, b.second);
    });
    for (qsizetype i = 0; i < weighed.size(); ++i)
        memories[i] = weighed[i].second;
}

QString excerpt(const QString &text, const QSet<QString> &terms)
{
    // Folding can change the length of a text, so matches are found in the folded form and mapped
    // back to characters of the original, from which the excerpt is cut.
    const SearchText::FoldedText folded(text, Text::Folding::caseAndDiacritics);
    qsizetype earliest = -1;
    for (const QString &term : terms) {
        // The term is folded by the same rule as the text above, so that both sides have the same
        // form.
        const QString needle = Text::searchFolded(term, Text::Folding::caseAndDiacritics);
        if (needle.isEmpty())
            continue;
        // This finds the term inside longer words too, unlike sharedCount(), which compares whole
        // tokens: for "art" in "party art" the match is at 1, not 6.
        const qsizetype position = folded.text().indexOf(needle);
        if (position < 0)
            continue;
        const qsizetype character = folded.characterAt(position);
        if (earliest < 0 || character < earliest)
            earliest = character;
    }
    const qsizetype count = folded.characterCount();
    // In a text of 500 characters, a match at 200 gives the range 120 to 416, with an ellipsis at
    // both ends; a match at 50 starts at 0 with none in front. A match at 490 gives 410 to 500:
    // the window is not moved back to fill its length. Without a match the excerpt is the
    // beginning of the text.
    const qsizetype start =
        earliest < 0 ? 0 : std::max<qsizetype>(0, earliest - MemoryContextBuilder::excerptLead);
    const qsizetype end = std::min(count, start + MemoryContextBuilder::excerptLength);
    const qsizetype from = folded.characterBegin(start);
    QString result = text.mid(from, folded.characterBegin(end) - from);
    if (start > 0)
        result.prepend(QChar(0x2026));
    if (end < count)
        result.append(QChar(0x2026));
    return result;
}

} // namespace

const QStringList &MemoryContextBuilder::stopWords()
{
    // These are removed by exact comparison with folded tokens, so a new entry must be a single
    // token, in lower case and already folded.
    static const QStringList words{
        QStringLiteral("people"),  QStringLiteral("person"),     QStringLiteral("who"),
        QStringLiteral("like"),    QStringLiteral("likes"),      QStringLiteral("the"),
        QStringLiteral("a"),       QStringLiteral("an"),         QStringLiteral("is"),
        QStringLiteral("are"),     QStringLiteral("with"),       QStringLiteral("that"),
        QStringLiteral("me"),      QStringLiteral("find"),       QStringLiteral("know"),
        QStringLiteral("someone"), QStringLiteral("interested"), QStringLiteral("in"),
    };
    return words;
}

const QStringList &MemoryContextBuilder::queryPreambles()
{
    // New entries must be lower-case ASCII, since they are compared with the lower-cased query and
    // their size serves as a character count. The final space makes the preamble end at a word
    // boundary: "people who likes" does not match "people who like ".
    static const QStringList preambles{
        QStringLiteral("people who like "),      QStringLiteral("people who enjoy "),
        QStringLiteral("people interested in "), QStringLiteral("someone who likes "),
        QStringLiteral("someone who enjoys "),   QStringLiteral("friends who like "),
        QStringLiteral("find people who like "),
    };
    return preambles;
}

QList<const Interaction *> MemoryContextBuilder::sortedMemories(const Profile &profile)
{
    // Holds the date already reduced to its second, so that sorting doesn't convert it again at
    // each comparison.
    struct Memory {
        qint64 second;
        const Interaction *entry;
    };
    QVarLengthArray<Memory, 16> memories;
    for (const Interaction &entry : profile.record->interactions) {
        if (isMemory(entry))
            memories.append({wholeSecond(entry.date), &entry});
    }
    // Entries with the same second and the same id keep their order in the record.
    std::stable_sort(memories.begin(), memories.end(), [](const Memory &a, const Memory &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return idTextLess(a.entry->id, b.entry->id);
    });
    QList<const Interaction *> result;
    result.reserve(memories.size());
    for (const Memory &memory : memories)
        result.append(memory.entry);
    return result;
}

QList<Interaction> MemoryContextBuilder::memories(const Profile &profile)
{
    QList<Interaction> result;
    for (const Interaction *memory : sortedMemories(profile))
        result.append(*memory);
    return result;
}

QStringList MemoryContextBuilder::memoryTexts(const Profile &profile)
{
    const QList<const Interaction *> memories = sortedMemories(profile);
    QStringList texts;
    qsizetype budget = memoryBudget;
    const qsizetype walked = std::min(maxMemories, memories.size());
    // The extra character per memory stands for the line feed of memoryText(). Five memories of
    // 400 characters or more: four cost 401 each and leave 396, the fifth is cut to 396 and brings
    // the budget to -1, which ends the loop. Joined, they make 1996 characters and 4 line feeds,
    // exactly 2000.
    for (qsizetype i = 0; i < walked && budget >= 1; ++i) {
        const QString cut = Text::graphemePrefix(memories.at(i)->text, std::min(maxMemoryLength, budget));
        texts.append(cut);
        budget -= Text::graphemeCount(cut) + 1;
    }
    return texts;
}

QString MemoryContextBuilder::memoryText(const Profile &profile) { return memoryTexts(profile).join(u'\n'); }

QSet<QString> MemoryContextBuilder::queryTerms(const QString &query)
{
    // "people who like jazz" leaves just "jazz". A query of nothing but stop words gives an empty
    // set: every count is then 0, so relevance falls back to the order by date and snippet()
    // returns nothing.
    QSet<QString> terms = termSet(query);
    for (const QString &word : stopWords())
        terms.remove(word);
    return terms;
}

int MemoryContextBuilder::sharedTermCount(const QString &text, const QString &query)
{
    return sharedCount(text, queryTerms(query));
}

void MemoryContextBuilder::sortByRelevance(QList<Interaction> &memories, const QString &query)
{
    ::sortByRelevance(memories, queryTerms(query));
}

QList<Interaction> MemoryContextBuilder::relevantMemories(const Profile &profile, const QString &query)
{
    QList<Interaction> result = memories(profile);
    sortByRelevance(result, query);
    return result;
}

QString MemoryContextBuilder::excerpt(const QString &text, const QString &query)
{
    // The leading :: reaches the file's own function that takes a set of terms; inside the class
    // the plain name would find the member, which takes the query as a string.
    return ::excerpt(text, queryTerms(query));
}

std::optional<QString> MemoryContextBuilder::snippet(const Profile &profile, const QString &query)
{
    return snippet(profile, queryTerms(query));
}

std::optional<QString> MemoryContextBuilder::snippet(const Profile &profile, const QSet<QString> &terms)
{
    // The first memory in relevance order, found in one pass: the most shared terms, then the
    // newest; of equals, the earlier entry.
    const Interaction *best = nullptr;
    int bestCount = 0;
    const TermViews views(terms.cbegin(), terms.cend());
    QString scratch;
    for (const Interaction &entry : profile.record->interactions) {
        if (!isMemory(entry))
            continue;
        const int count = sharedCount(entry.text.toString(), views, scratch);
        // The test for count > 0 keeps `best` from being read while it is null: a positive count
        // can equal bestCount only after some entry has been chosen. It also means that a memory
        // without a shared term is never quoted.
        if (count > bestCount || (count > 0 && count == bestCount && newerFirst(entry, *best))) {
            best = &entry;
            bestCount = count;
        }
    }
    if (!best)
        return std::nullopt;
    return QStringLiteral("You wrote: \u201C") + ::excerpt(best->text, terms) + QChar(0x201D);
}

QString MemoryContextBuilder::rankingMemories(const Profile &profile, const QString &query)
{
    // The terms are computed once and used for both the ranking and the excerpts.
    const QSet<QString> terms = queryTerms(query);
    QList<Interaction> relevant = memories(profile);
    ::sortByRelevance(relevant, terms);
    QStringList excerpts;
    // Unlike snippet(), this also takes memories that share no term, so the newest of those fill
    // the places left. A person without memories gives an empty string.
    for (qsizetype i = 0; i < std::min(rankingExcerpts, relevant.size()); ++i)
        excerpts.append(::excerpt(relevant.at(i).text, terms));
    return excerpts.join(QStringLiteral(" | "));
}

QString MemoryContextBuilder::semanticQuery(const QString &query)
{
    const QString trimmed = Text::trimmed(query);
    const QString lowered = Text::lowercased(trimmed);
    for (const QString &preamble : queryPreambles()) {
        // Character by character: the preamble must end where a character of the query ends.
        const qsizetype length = preamble.size(); // ASCII: one character per unit
        // The comparison uses the lower-cased query, but the cut below is made in the original, to
        // keep its capitals. It counts characters rather than code units because lower-casing can
        // change the number of units. "People who like Jazz" loses 16 characters and gives "Jazz";
        // a bare "people who like" has no space at its end after trimming, fits no preamble and is
        // returned whole.
        if (Text::graphemePrefix(lowered, length) != preamble)
            continue;
        const QString rest = Text::trimmed(trimmed.sliced(Text::graphemePrefix(trimmed, length).size()));
        if (!rest.isEmpty())
            return rest;
    }
    return trimmed;
}
