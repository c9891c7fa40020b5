#include "PalloCore/Search/SearchEngine.h"

#include "PalloCore/Common/PerThread.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/EditDistance.h"
#include "PalloCore/Search/LexicalScorer.h"
#include "PalloCore/Search/SearchIndexData.h"
#include "PalloCore/Search/SearchText.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using MatchKind = LexicalScorer::MatchKind;
using Cell = SearchIndexData::Cell;
constexpr int fieldCount = SearchIndexData::fieldCount;

// Kinds as bytes that order like their factors: 0 is no match.
enum Code : quint8 { none = 0, substring = 1, fuzzy = 2, acronym = 3, prefix = 4, exact = 5 };

MatchKind kindOf(quint8 code)
{
    switch (code) {
    case exact:
        return MatchKind::exact;
    case prefix:
        return MatchKind::prefix;
    case acronym:
        return MatchKind::acronym;
    case fuzzy:
        return MatchKind::fuzzy;
    default:
        return MatchKind::substring;
    }
}

quint8 codeOf(MatchKind kind)
{
    switch (kind) {
    case MatchKind::exact:
        return exact;
    case MatchKind::prefix:
        return prefix;
    case MatchKind::acronym:
        return acronym;
    case MatchKind::fuzzy:
        return fuzzy;
    case MatchKind::substring:
        return substring;
    }
    return none;
}

// weight(field) * factor(kind), computed exactly as the scorer computes it.
struct ScoreTable {
    std::array<std::array<double, 6>, fieldCount> values{};
    ScoreTable()
    {
        for (SearchField field : SearchFields::allCases) {
            for (quint8 code = substring; code <= exact; ++code)
                values[size_t(field)][code] =
                    SearchFields::weight(field) * LexicalScorer::factor(kindOf(code));
        }
    }
};

const ScoreTable &scoreTable()
{
    static const ScoreTable table;
    return table;
}

struct Term {
    QString text; // NFC
    qsizetype characters = 0;
    bool simple = true;    // every character one UTF-16 unit
    bool tokenLike = true; // one whole token: only letters and numbers

    explicit Term(const QString &given) : text(Text::nfc(given))
    {
        const QStringView view(text);
        qsizetype tokens = 0;
        bool whole = false;
        SearchText::forEachToken(view, [&](qsizetype begin, qsizetype end, qsizetype) {
            ++tokens;
            whole = begin == 0 && end == view.size();
        });
        tokenLike = tokens == 1 && whole;
        simple = SearchText::isUnitSimple(view);
        Text::forEachGrapheme(view, [&](qsizetype, qsizetype) { ++characters; });
    }
};

struct Candidate {
    double score;
    qint32 entry;
};

// The working state of rankings, kept by each thread from one ranking to the next, so that a
// keystroke neither allocates nor clears buffers the size of the index. Between rankings every
// cell kind and token kind is `none`; the vectors only grow.
struct Scratch {
    std::vector<qint32> initial;  // the entries the circle filters keep
    std::vector<qint32> alive;    // the entries that matched every term so far
    std::vector<qint32> level;    // per entry: how many terms it matched (-1: filtered out)
    std::vector<double> sum;      // per entry: the sum of its terms' best scores
    std::vector<quint8> cellKind; // per cell: the best kind of the current term there
    std::vector<quint32> touched; // per entry: `epoch` when the current term reached it
    quint32 epoch = 0;
    std::vector<qint32> visit;     // the entries the current term reached
    std::vector<quint8> tokenKind; // per token: the kind of the current term's match
    std::vector<quint32> matched;  // the tokens with a kind
    std::vector<qint32> survivors;
    std::vector<Candidate> candidates;
    // False while a term is being scored: one that did not finish (an exception) leaves kinds
    // behind, which the next ranking clears.
    bool clean = true;

    static Scratch &ofThisThread()
    {
        static PerThread<Scratch> scratches;
        return scratches.local();
    }
};

// Scores the entries of the index term by term, in the query's order, exactly as
// LexicalScorer::score would, but driven by the index: a term visits only the cells that hold a
// token containing it or within one edit of it, a joined name beginning with it, or a run of
// initials it spells. An entry that a term does not reach drops out.
class Ranker {
public:
    // Ranks the entries `alive` (ascending). Uses the scratch until destroyed.
    Ranker(const SearchIndexData &data, const std::vector<qint32> &alive, Scratch &scratch)
        : d(data), m(scratch)
    {
        if (!m.clean) {
            std::fill(m.cellKind.begin(), m.cellKind.end(), none);
            std::fill(m.tokenKind.begin(), m.tokenKind.end(), none);
            m.matched.clear();
            m.visit.clear();
        }
        m.clean = true;
        const size_t entries = d.entries.size();
        m.alive.assign(alive.begin(), alive.end());
        m.level.assign(entries, -1);
        if (m.sum.size() < entries)
            m.sum.resize(entries);
        for (const qint32 e : alive) {
            m.level[size_t(e)] = 0;
            m.sum[size_t(e)] = 0;
        }
        if (m.cellKind.size() < d.cellIDCount())
            m.cellKind.resize(d.cellIDCount(), none);
        if (m.touched.size() < entries)
            m.touched.resize(entries, 0);
        if (m.tokenKind.size() < d.tokens.size())
            m.tokenKind.resize(d.tokens.size(), none);
    }

    void score(const QString &given)
    {
        const Term term(given);
        if (++m.epoch == 0) { // wrapped: no entry may look touched
            std::fill(m.touched.begin(), m.touched.end(), 0);
            m.epoch = 1;
        }
        m.clean = false;
        if (term.tokenLike)
            scoreByIndex(term);
        else
            scoreEachField(term);
        m.clean = true;
        ++m_terms;
    }

    // The entries that matched every term so far.
    const std::vector<qint32> &alive() const { return m.alive; }
    double sum(qint32 entry) const { return m.sum[size_t(entry)]; }

private:
    bool isAlive(qint32 e) const { return m.level[size_t(e)] == m_terms; }
    QString cellText(quint32 cellID) const { return d.cellText(cellID); }

    // Records a match of the current term in a cell. When the term reaches many cells, every
    // living entry is scored and the entries reached need no list (m_listVisits false).
    void raise(quint32 cell, quint8 code)
    {
        quint8 &kind = m.cellKind[cell];
        kind = std::max(kind, code);
        if (!m_listVisits)
            return;
        const quint32 e = cell / fieldCount;
        if (m.touched[e] != m.epoch) {
            m.touched[e] = m.epoch;
            m.visit.push_back(qint32(e));
        }
    }

    void setToken(quint32 token, quint8 code)
    {
        if (m.tokenKind[token] == none)
            m.matched.push_back(token);
        m.tokenKind[token] = std::max(m.tokenKind[token], code);
    }

    bool withinOneEdit(quint32 token, const Term &term) const
    {
        if (d.tokens[token].simple && term.simple)
            return SearchText::unitsWithinOneEdit(d.tokenText(token), term.text);
        return EditDistance::distance(d.tokenText(token), term.text, 1).has_value();
    }

    // The kind of a token known to contain the term, first at its start or not.
    quint8 containingKind(quint32 token, bool atStart, const Term &term) const
    {
        const SearchIndexData::Token &info = d.tokens[token];
        if (info.size == quint32(term.text.size()))
            return exact;
        if (atStart &&
            ((info.simple && term.simple) || SearchText::hasLongerPrefix(d.tokenText(token), term.text)))
            return prefix;
        if (term.characters >= 4 && qAbs(qsizetype(info.characters) - term.characters) <= 1 &&
            withinOneEdit(token, term))
            return fuzzy;
        return substring;
    }

    // Tokens that contain the term: exact, prefix, fuzzy or substring matches. The candidates are
    // the tokens holding the term's rarest unit pair (its unit, for a term of one unit).
    void matchContainingTokens(const Term &term)
    {
        const char16_t *termUnits = QStringView(term.text).utf16();
        const qsizetype size = term.text.size();
        // A token holding the term holds each of its grams: the candidates are those of the
        // rarest, and there are none when one is held by no token.
        qint32 slot = SearchIndexData::slotOf(d.gramKeys, SearchIndexData::gramKey(termUnits[0]));
        for (qsizetype i = 0; slot >= 0 && i + 1 < size; ++i) {
            const qint32 pair =
                SearchIndexData::slotOf(d.gramKeys, SearchIndexData::gramKey(termUnits[i], termUnits[i + 1]));
            if (pair < 0 || i == 0 ||
                d.gramStart[pair + 1] - d.gramStart[pair] < d.gramStart[slot + 1] - d.gramStart[slot])
                slot = pair;
        }
        if (slot < 0)
            return;
        if (size == 1) {
            // Every token of the slot holds the unit; it is first at the start when it begins it.
            d.forEachGramToken(quint32(slot), [&](quint32 token) {
                setToken(token, containingKind(token, d.firstUnit(token) == termUnits[0], term));
            });
            return;
        }
        d.forEachGramToken(quint32(slot), [&](quint32 token) {
            if (d.tokens[token].size < quint32(size))
                return;
            const qsizetype at = SearchText::firstOccurrence(d.tokenText(token), term.text);
            if (at >= 0)
                setToken(token, containingKind(token, at == 0, term));
        });
    }

    // Tokens within one edit of the term (4 characters or more) that do not contain it.
    void matchFuzzyTokens(const Term &term)
    {
        const qsizetype lowest = term.characters - 1;
        const qsizetype highest = term.characters + 1;
        const qsizetype lastBucket = SearchIndexData::lengthBuckets - 1;
        const auto check = [&](quint32 token) {
            const qsizetype characters = d.tokens[token].characters;
            if (m.tokenKind[token] == none && characters >= lowest && characters <= highest &&
                withinOneEdit(token, term))
                setToken(token, fuzzy);
        };
        for (qsizetype bucket = std::min(lowest, lastBucket); bucket <= std::min(highest, lastBucket);
             ++bucket) {
            if (!term.simple) {
                for (const auto *lists : {&d.simpleTokensByFirstUnit, &d.otherTokensByLength}) {
                    for (quint32 token : (*lists)[size_t(bucket)])
                        check(token);
                }
                continue;
            }
            // Both sides are units: one edit keeps the first unit or the last one (3 units or more).
            const char16_t first = term.text.front().unicode();
            const char16_t last = term.text.back().unicode();
            for (const quint32 token : d.simpleTokensWithUnit(size_t(bucket), first, false))
                check(token);
            for (const quint32 token : d.simpleTokensWithUnit(size_t(bucket), last, true)) {
                if (d.firstUnit(token) != first) // checked above
                    check(token);
            }
            for (quint32 token : d.otherTokensByLength[size_t(bucket)])
                check(token);
        }
    }

    void matchJoinedNames(const Term &term)
    {
        const QStringView text(term.text);
        const auto joined = [&](size_t i) { return d.view(d.joinedNames[i], d.text); };
        const auto before = [&](const SearchIndexData::Span &span, QStringView value) {
            const QStringView name = d.view(span, d.text);
            return std::lexicographical_compare(name.utf16(), name.utf16() + name.size(), value.utf16(),
                                                value.utf16() + value.size());
        };
        const size_t count = d.joinedNames.size();
        for (size_t i = size_t(std::lower_bound(d.joinedNames.begin(), d.joinedNames.end(), text, before) -
                               d.joinedNames.begin());
             i < count && SearchText::startsWithUnits(joined(i), text); ++i) {
            const qint32 e = d.entriesByJoinedName[i];
            if (!isAlive(e))
                continue;
            const quint32 cell = quint32(e) * fieldCount + quint32(SearchField::name);
            const quint8 have = m.cellKind[cell];
            if (have == exact)
                continue;
            if (joined(i).size() == text.size())
                raise(cell, exact);
            else if (have < prefix && SearchText::hasLongerPrefix(joined(i), text))
                raise(cell, prefix);
        }
    }

    void matchAcronyms(const Term &term)
    {
        if (term.characters < 2)
            return;
        const QStringView text(term.text);
        // Every pair of consecutive characters of an acronym is a pair of consecutive initials:
        // the cells of the rarest pair are the candidates.
        QVarLengthArray<char16_t, 32> firstUnits;
        if (term.simple)
            firstUnits.append(text.utf16(), text.size());
        else
            Text::forEachGrapheme(
                text, [&](qsizetype begin, qsizetype) { firstUnits.append(text[begin].unicode()); });
        qint32 slot = -1;
        for (qsizetype i = 0; i + 1 < firstUnits.size(); ++i) {
            const qint32 pair =
                SearchIndexData::slotOf(d.pairKeys, SearchIndexData::gramKey(firstUnits[i], firstUnits[i + 1]));
            if (pair < 0)
                return; // no cell has these two initials in a row
            if (slot < 0 ||
                d.pairStart[pair + 1] - d.pairStart[pair] < d.pairStart[slot + 1] - d.pairStart[slot])
                slot = pair;
        }
        for (quint32 p = d.pairStart[slot]; p < d.pairStart[slot + 1]; ++p) {
            const quint32 cellID = d.pairCells[p];
            if (m.cellKind[cellID] >= acronym || !isAlive(qint32(cellID / fieldCount)))
                continue;
            const Cell &cell = d.cell(cellID);
            if (qsizetype(cell.tokenCount) < term.characters)
                continue;
            const bool holds =
                cell.initialsSimple && term.simple
                    ? (cell.narrow ? SearchText::firstOccurrence(d.narrowInitialsOf(cell), text)
                                   : SearchText::firstOccurrence(d.initialsOf(cell), text)) >= 0
                    : LexicalScorer::isAcronym(text, SearchText::cellTokens(cellText(cellID)));
            if (holds)
                raise(cellID, acronym);
        }
    }

    void matchIrregularCells(const Term &term)
    {
        for (const quint32 cellID : d.irregularCells) {
            if (m.cellKind[cellID] == none && isAlive(qint32(cellID / fieldCount)) &&
                cellText(cellID).contains(term.text))
                raise(cellID, substring);
        }
    }

    void scoreByIndex(const Term &term)
    {
        matchContainingTokens(term);
        if (term.characters >= 4)
            matchFuzzyTokens(term);
        size_t reached = 0;
        for (quint32 token : m.matched)
            reached += d.postingStart[token + 1] - d.postingStart[token];
        // Listing the entries reached costs more than scoring them all once the term reaches
        // about as many cells as there are living entries.
        m_listVisits = reached < m.alive.size();
        const bool everyoneAlive = m.alive.size() == d.entries.size();
        quint8 *const kinds = m.cellKind.data();
        for (quint32 token : m.matched) {
            const quint8 code = m.tokenKind[token];
            const quint32 *const end = d.postings.data() + d.postingStart[token + 1];
            const quint32 *cell = d.postings.data() + d.postingStart[token];
            if (m_listVisits) {
                for (; cell != end; ++cell)
                    raise(*cell, code);
            } else { // the loop of raise without the list, with nothing reloaded through the bytes
                for (; cell != end; ++cell)
                    kinds[*cell] = std::max(kinds[*cell], code);
            }
            m.tokenKind[token] = none;
        }
        m.matched.clear();
        matchJoinedNames(term);
        matchAcronyms(term);
        matchIrregularCells(term);

        const ScoreTable &table = scoreTable();
        std::vector<qint32> &scored = m_listVisits ? m.visit : m.survivors;
        if (!m_listVisits)
            scored.swap(m.alive);
        m.alive.clear();
        for (const qint32 e : scored) {
            quint8 *kinds = &m.cellKind[size_t(e) * fieldCount];
            if (isAlive(e)) {
                double best = 0;
                for (int field = 0; field < fieldCount; ++field)
                    best = std::max(best, table.values[size_t(field)][kinds[field]]);
                if (best > 0) {
                    m.sum[size_t(e)] += best;
                    m.level[size_t(e)] = m_terms + 1;
                    m.alive.push_back(e);
                }
            }
            std::fill(kinds, kinds + fieldCount, none);
        }
        scored.clear();
        // Cells of entries filtered out earlier may hold kinds too.
        if (!m_listVisits && !everyoneAlive)
            std::fill(m.cellKind.begin(), m.cellKind.begin() + qsizetype(d.cellIDCount()), none);
    }

    // For terms that are not one whole token (never produced by the parser): the scorer's rules
    // field by field.
    void scoreEachField(const Term &term)
    {
        const ScoreTable &table = scoreTable();
        std::vector<qint32> &survivors = m.survivors;
        survivors.clear();
        for (const qint32 e : m.alive) {
            const SearchIndexData::Entry &entry = d.entries[size_t(e)];
            double best = 0;
            for (quint32 present = entry.present; present != 0; present &= present - 1) {
                const int field = std::countr_zero(present);
                std::optional<QStringView> joined;
                if (field == int(SearchField::name) && entry.nameJoined.size > 0)
                    joined = d.view(entry.nameJoined, d.text);
                const QString text = cellText(quint32(e) * fieldCount + quint32(field));
                if (const auto kind = LexicalScorer::fieldMatch(term.text, SearchText::cellTokens(text), text, joined))
                    best = std::max(best, table.values[size_t(field)][codeOf(*kind)]);
            }
            if (best > 0) {
                m.sum[size_t(e)] += best;
                m.level[size_t(e)] = m_terms + 1;
                survivors.push_back(e);
            }
        }
        m.alive.swap(survivors);
    }

    const SearchIndexData &d;
    Scratch &m;
    qint32 m_terms = 0;
    bool m_listVisits = true;
};

// The name ranges of a ranked entry: the terms' (NFC) exact, prefix and substring matches in the
// name.
QList<NameRange> nameRangesOf(const SearchIndexData &d, qint32 e, const QStringList &terms)
{
    const SearchIndexData::Entry &entry = d.entries[size_t(e)];
    const quint32 cellID = quint32(e) * fieldCount + quint32(SearchField::name);
    if (!d.isPresent(cellID))
        return {};
    const QString text = d.cellText(cellID);
    const QList<QStringView> tokens = SearchText::cellTokens(text);
    std::optional<QStringView> joined;
    if (entry.nameJoined.size > 0)
        joined = d.view(entry.nameJoined, d.text);
    QList<LexicalScorer::NameMatch> matches;
    for (const QString &term : terms) {
        const auto kind = LexicalScorer::fieldMatch(term, tokens, text, joined);
        if (kind &&
            (*kind == MatchKind::exact || *kind == MatchKind::prefix || *kind == MatchKind::substring))
            matches.append({term, *kind});
    }
    return LexicalScorer::nameRanges(matches, d.fullNameOf(entry));
}

// The best `limit` of the matched entries with their boosts, sorted, as hits.
template <typename Score>
QList<SearchHit> best(const SearchIndexData &d, const std::vector<qint32> &matched, Score score,
                      const SearchBoosts &boosts, const QStringList &terms, qsizetype limit,
                      std::vector<Candidate> &candidates)
{
    candidates.clear();
    for (const qint32 e : matched)
        candidates.push_back({score(e), e});

    if (const std::shared_ptr<const std::vector<double>> multipliers = d.multipliers(boosts)) {
        for (Candidate &candidate : candidates)
            candidate.score *= (*multipliers)[size_t(candidate.entry)];
    }

    const std::vector<qint32> &tieRanks = d.tieRanks;
    const auto better = [&](const Candidate &a, const Candidate &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return tieRanks[size_t(a.entry)] < tieRanks[size_t(b.entry)];
    };
    const size_t kept = std::min(candidates.size(), size_t(limit));
    std::partial_sort(candidates.begin(), candidates.begin() + qsizetype(kept), candidates.end(), better);

    QStringList nfcTerms;
    for (const QString &term : terms)
        nfcTerms.append(Text::nfc(term));
    QList<SearchHit> hits;
    hits.reserve(qsizetype(kept));
    for (size_t i = 0; i < kept; ++i) {
        const Candidate &candidate = candidates[i];
        hits.append(SearchHit{d.idOf(size_t(candidate.entry)), candidate.score,
                              nameRangesOf(d, candidate.entry, nfcTerms), MatchTier::lexical, std::nullopt});
    }
    return hits;
}

} // namespace

QList<SearchHit> SearchEngine::rank(const ParsedQuery &query, const SearchIndex &index,
                                    const SearchBoosts &boosts, qsizetype limit)
{
    if (query.isEmpty || limit <= 0)
        return {};
    const SearchIndexData &d = index.data();
    const qint32 count = qint32(d.entries.size());

    // Circle filters: the entries in every filtered circle.
    Scratch &scratch = Scratch::ofThisThread();
    std::vector<qint32> &alive = scratch.initial;
    alive.clear();
    QStringList filters = query.tagFilters;
    filters.removeDuplicates();
    if (filters.isEmpty()) {
        alive.resize(size_t(count));
        std::iota(alive.begin(), alive.end(), 0);
    } else {
        std::vector<quint8> held(size_t(count), 0);
        for (const QString &filter : std::as_const(filters)) {
            const auto circle = d.circleNumbers.constFind(filter);
            if (circle == d.circleNumbers.cend())
                return {};
            for (quint32 i = d.circleStart[*circle]; i < d.circleStart[*circle + 1]; ++i) {
                quint8 &n = held[size_t(d.circleEntries[i])];
                if (++n == filters.size())
                    alive.push_back(d.circleEntries[i]);
            }
        }
        std::sort(alive.begin(), alive.end());
    }

    if (!query.terms.isEmpty()) {
        Ranker ranker(d, alive, scratch);
        for (const QString &term : query.terms)
            ranker.score(term);
        const double termCount = double(query.terms.size());
        return best(
            d, ranker.alive(), [&](qint32 e) { return ranker.sum(e) / termCount; }, boosts, query.terms,
            limit, scratch.candidates);
    }
    return best(
        d, alive, [](qint32) { return 1.0; }, boosts, query.terms, limit, scratch.candidates);
}

void SearchEngine::prepare(const SearchIndex &index, const SearchBoosts &boosts)
{
    index.data().multipliers(boosts);
}

QList<SearchHit> SearchEngine::merge(const QList<SearchHit> &lexical, const QList<SemanticHit> &semantic,
                                     qsizetype limit, double threshold)
{
    QSet<QString> lexicalIDs;
    for (const SearchHit &hit : lexical)
        lexicalIDs.insert(hit.id);
    QList<SemanticHit> kept;
    for (const SemanticHit &hit : semantic) {
        if (hit.similarity >= threshold && !lexicalIDs.contains(hit.id))
            kept.append(hit);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SemanticHit &a, const SemanticHit &b) { return a.similarity > b.similarity; });
    QList<SearchHit> result = lexical;
    for (qsizetype i = 0; i < std::min(std::max<qsizetype>(limit, 0), kept.size()); ++i)
        result.append(SearchHit{kept[i].id, kept[i].similarity, {}, MatchTier::semantic, std::nullopt});
    return result;
}
