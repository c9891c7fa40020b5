/*
 * Scores one index entry against the terms and tag filters of a query. Each term is tried on every
 * field the entry has, and its best product of field weight and match factor counts; one term
 * without a match rejects the entry. Matches in the name are collected along the way and turned
 * into ranges of the full name at the end.
 */
#include "PalloCore/Search/LexicalScorer.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/EditDistance.h"
#include "PalloCore/Search/SearchText.h"

#include <algorithm>
#include <array>

namespace {

// The views borrow the strings of `list`, which must outlive the result.
QList<QStringView> views(const QStringList &list)
{
    QList<QStringView> result;
    result.reserve(list.size());
    for (const QString &item : list)
        result.append(item);
    return result;
}

QStringView firstCharacter(QStringView token)
{
    QStringView first;
    bool done = false;
    Text::forEachGrapheme(token, [&](qsizetype begin, qsizetype end) {
        if (!done)
            first = token.sliced(begin, end - begin);
        done = true;
    });
    return first;
}

} // namespace

// The first test that succeeds decides the kind, so their order matters: a term equal to one token
// and a prefix of another is exact. The last test searches the field's whole text, so it also
// finds a term inside a token or across a token boundary.
std::optional<LexicalScorer::MatchKind>
LexicalScorer::fieldMatch(QStringView term, const QList<QStringView> &tokens, QStringView text,
                          const std::optional<QStringView> &nameJoined)
{
    if (std::find(tokens.begin(), tokens.end(), term) != tokens.end() || (nameJoined && *nameJoined == term))
        return MatchKind::exact;
    const auto longerPrefix = [&](QStringView token) { return SearchText::hasLongerPrefix(token, term); };
    if (std::any_of(tokens.begin(), tokens.end(), longerPrefix) || (nameJoined && longerPrefix(*nameJoined)))
        return MatchKind::prefix;
    if (isAcronym(term, tokens))
        return MatchKind::acronym;
    if (isFuzzy(term, tokens))
        return MatchKind::fuzzy;
    if (text.contains(term))
        return MatchKind::substring;
    return std::nullopt;
}

std::optional<SearchHit> LexicalScorer::score(const IndexEntry &entry, const QStringList &terms,
                                              const QStringList &tagFilters)
{
    for (const QString &filter : tagFilters) {
        if (!entry.tagIDs.contains(filter))
            return std::nullopt;
    }
    // A query of tags alone gives each entry that carries them the full score; returning here also
    // keeps the division by the number of terms below from being by zero.
    if (terms.isEmpty())
        return SearchHit{entry.id, 1.0, {}, MatchTier::lexical, std::nullopt};

    // Built once per entry, since each term goes through all fields. A field without tokens or
    // text stays unset and is skipped.
    std::array<std::optional<QList<QStringView>>, SearchFields::allCases.size()> fieldTokens;
    for (SearchField field : SearchFields::allCases) {
        const auto tokens = entry.tokens.constFind(field);
        if (tokens != entry.tokens.cend() && entry.text.contains(field))
            fieldTokens[size_t(field)] = views(*tokens);
    }
    std::optional<QStringView> nameJoined;
    if (entry.nameJoined)
        nameJoined = QStringView(*entry.nameJoined);

    double sum = 0;
    QList<NameMatch> nameMatches;
    for (const QString &given : terms) {
        // Tokens are compared by code unit, so a letter typed with a separate combining accent is
        // composed first.
        const QString term = Text::nfc(given);
        double best = 0;
        bool matched = false;
        for (SearchField field : SearchFields::allCases) {
            const std::optional<QList<QStringView>> &tokens = fieldTokens[size_t(field)];
            if (!tokens)
                continue;
            const bool isName = field == SearchField::name;
            const std::optional<MatchKind> kind =
                fieldMatch(term, *tokens, entry.text.value(field), isName ? nameJoined : std::nullopt);
            if (!kind)
                continue;
            matched = true;
            best = std::max(best, SearchFields::weight(field) * factor(*kind));
            if (isName &&
                (*kind == MatchKind::exact || *kind == MatchKind::prefix || *kind == MatchKind::substring))
                nameMatches.append({term, *kind});
        }
        if (!matched)
            return std::nullopt;
        sum += best;
    }
    // The mean over the terms: best values of 0.9 and 0.5 give 0.7.
    return SearchHit{entry.id, sum / double(terms.size()), nameRanges(nameMatches, entry.fullName),
                     MatchTier::lexical, std::nullopt};
}

std::optional<SearchHit> LexicalScorer::score(const IndexEntry &entry, const ParsedQuery &query)
{
    return score(entry, query.terms, query.tagFilters);
}

// The term's characters must equal the initials of consecutive tokens, starting at any of them.
// For "new york city" the initials are n, y, c: "yc" fits from the second token, while "nc" skips
// one and fails.
bool LexicalScorer::isAcronym(QStringView term, const QList<QStringView> &tokens)
{
    const QList<QStringView> characters = SearchText::characters(term);
    if (characters.size() < 2 || tokens.size() < characters.size())
        return false;
    QList<QStringView> initials;
    initials.reserve(tokens.size());
    for (QStringView token : tokens)
        initials.append(firstCharacter(token));
    for (qsizetype start = 0; start + characters.size() <= initials.size(); ++start) {
        qsizetype i = 0;
        while (i < characters.size() && SearchText::sameCharacter(initials[start + i], characters[i]))
            ++i;
        if (i == characters.size())
            return true;
    }
    return false;
}

bool LexicalScorer::isAcronym(const QString &term, const QStringList &tokens)
{
    return isAcronym(QStringView(term), views(tokens));
}

bool LexicalScorer::isFuzzy(QStringView term, const QList<QStringView> &tokens)
{
    // Counted in user-visible characters, not code units. With one edit allowed, shorter terms
    // would hit unrelated words, as "cat" does "car".
    if (Text::graphemeCount(term) < 4)
        return false;
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](QStringView token) { return EditDistance::distance(term, token, 1).has_value(); });
}

bool LexicalScorer::isFuzzy(const QString &term, const QStringList &tokens)
{
    return isFuzzy(QStringView(term), views(tokens));
}

// Matches are sought in the folded name and mapped back to whole characters of the original,
// because folding can change lengths.
QList<NameRange> LexicalScorer::nameRanges(const QList<NameMatch> &matches, const QString &name)
{
    if (matches.isEmpty() || name.isEmpty())
        return {};
    const SearchText::FoldedText folded(name, Text::Folding::caseAndDiacritics);
    QList<NameRange> kept;
    for (const NameMatch &match : matches) {
        if (match.kind == MatchKind::acronym || match.kind == MatchKind::fuzzy)
            continue;
        const QString needle = Text::searchFolded(match.term, Text::Folding::caseAndDiacritics);
        // An empty needle would be found at the same position forever, as the loop advances by its
        // size.
        if (needle.isEmpty())
            continue;
        for (qsizetype position = folded.text().indexOf(needle); position >= 0;
             position = folded.text().indexOf(needle, position + needle.size())) {
            const qsizetype first = folded.characterAt(position);
            const qsizetype last = folded.characterAt(position + needle.size() - 1);
            // An exact or prefix match is marked only where no letter precedes it: "anna" is not
            // marked within "Joanna" unless its kind is substring.
            const bool startsWord =
                folded.startsCharacter(position) &&
                (first == 0 || !Text::isLetter(Text::firstScalar(folded.character(first - 1))));
            if (match.kind == MatchKind::substring || startsWord)
                kept.append({folded.characterBegin(first), folded.characterBegin(last + 1)});
        }
    }
    if (kept.size() < 2)
        return kept;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const NameRange &a, const NameRange &b) { return a.start < b.start; });
    QList<NameRange> merged{kept.first()};
    for (qsizetype i = 1; i < kept.size(); ++i) {
        // Ranges that overlap or touch become one: [0,4), [2,6) and [6,8) give [0,8). The maximum
        // keeps the end when a range lies inside the previous one.
        if (kept[i].start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, kept[i].end);
        else
            merged.append(kept[i]);
    }
    return merged;
}
