#include "PalloCore/Search/SearchEngine.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/EditDistance.h"
#include "PalloCore/Search/LexicalScorer.h"
#include "PalloCore/Search/SearchIndexData.h"
#include "PalloCore/Search/SearchText.h"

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

QList<QStringView> cellTokens(QStringView text)
{
    QList<QStringView> tokens;
    SearchText::forEachToken(text, [&](qsizetype begin, qsizetype end, qsizetype) {
        tokens.append(text.sliced(begin, end - begin));
    });
    return tokens;
}

// Scores the entries of the index term by term, in the query's order, exactly as
// LexicalScorer::score would, but driven by the index: a term visits only the cells that hold a
// token containing it or within one edit of it, a joined name beginning with it, or a pair of
// initials it begins with. An entry that a term does not reach drops out.
class Ranker {
public:
    Ranker(const SearchIndexData &data, const std::vector<qint32> &alive)
        : d(data), m_alive(alive), m_level(data.entries.size(), -1), m_sum(data.entries.size(), 0.0),
          m_cellKind(data.entries.size() * fieldCount, none), m_touched(data.entries.size(), 0),
          m_tokenKind(data.tokens.size(), none)
    {
        for (const qint32 e : m_alive)
            m_level[size_t(e)] = 0;
    }

    void score(const QString &given)
    {
        const Term term(given);
        if (term.tokenLike)
            scoreByIndex(term);
        else
            scoreEachField(term);
        ++m_terms;
    }

    // The entries that matched every term so far.
    const std::vector<qint32> &alive() const { return m_alive; }
    double sum(qint32 entry) const { return m_sum[size_t(entry)]; }

private:
    bool isAlive(qint32 e) const { return m_level[size_t(e)] == m_terms; }
    QStringView cellText(const Cell &cell) const { return d.view(cell.text, d.text); }

    void raise(quint32 cell, quint8 code)
    {
        quint8 &kind = m_cellKind[cell];
        if (kind < code)
            kind = code;
        const quint32 e = cell / fieldCount;
        if (m_touched[e] != m_terms + 1) {
            m_touched[e] = m_terms + 1;
            m_visit.push_back(qint32(e));
        }
    }

    void setToken(quint32 token, quint8 code)
    {
        if (m_tokenKind[token] == none)
            m_matched.push_back(token);
        m_tokenKind[token] = std::max(m_tokenKind[token], code);
    }

    bool withinOneEdit(quint32 token, const Term &term) const
    {
        if (d.tokens[token].simple && term.simple)
            return SearchText::unitsWithinOneEdit(d.tokenText(token), term.text);
        return EditDistance::distance(d.tokenText(token), term.text, 1).has_value();
    }

    // The kind of a token known to contain the term at vocabulary position `position`.
    quint8 containingKind(quint32 token, qsizetype position, const Term &term) const
    {
        const SearchIndexData::Token &info = d.tokens[token];
        if (info.size == quint32(term.text.size()))
            return exact;
        if (position == qsizetype(info.begin) &&
            ((info.simple && term.simple) || SearchText::hasLongerPrefix(d.tokenText(token), term.text)))
            return prefix;
        if (term.characters >= 4 && qAbs(qsizetype(info.characters) - term.characters) <= 1 &&
            withinOneEdit(token, term))
            return fuzzy;
        return substring;
    }

    void matchVocabulary(const Term &term)
    {
        // Tokens that contain the term: exact, prefix, fuzzy or substring matches. The vocabulary
        // separates tokens with U+0000, which no term holds.
        const QStringView vocabulary(d.vocabulary);
        const QChar *units = vocabulary.data();
        const qsizetype size = term.text.size();
        const QChar *termUnits = term.text.constData();
        const QChar first = term.text.front();
        const qsizetype last = vocabulary.size() - size;
        quint32 cursor = 0; // the token at `position`, found walking forward
        const auto tokenAt = [&](qsizetype position) {
            while (cursor + 1 < d.tokens.size() && qsizetype(d.tokens[cursor + 1].begin) <= position)
                ++cursor;
            return cursor;
        };
        for (qsizetype position = vocabulary.indexOf(first); position >= 0 && position <= last;) {
            if (std::equal(termUnits + 1, termUnits + size, units + position + 1)) {
                const quint32 token = tokenAt(position);
                setToken(token, containingKind(token, position, term));
                position = vocabulary.indexOf(first, qsizetype(d.tokens[token].begin + d.tokens[token].size));
            } else {
                position = vocabulary.indexOf(first, position + 1);
            }
        }
        // Tokens within one edit that do not contain it.
        if (term.characters < 4)
            return;
        const qsizetype lowest = term.characters - 1;
        const qsizetype highest = term.characters + 1;
        const qsizetype lastBucket = SearchIndexData::lengthBuckets - 1;
        for (qsizetype bucket = std::min(lowest, lastBucket); bucket <= std::min(highest, lastBucket);
             ++bucket) {
            for (quint32 token : d.tokensByLength[size_t(bucket)]) {
                const qsizetype characters = d.tokens[token].characters;
                if (m_tokenKind[token] != none || characters < lowest || characters > highest)
                    continue;
                if (withinOneEdit(token, term))
                    setToken(token, fuzzy);
            }
        }
    }

    void matchJoinedNames(const Term &term)
    {
        const auto joined = [&](qint32 e) { return d.view(d.entries[size_t(e)].nameJoined, d.text); };
        const QStringView text(term.text);
        auto it = std::lower_bound(d.entriesByJoinedName.begin(), d.entriesByJoinedName.end(), text,
                                   [&](qint32 e, QStringView value) {
                                       const QStringView name = joined(e);
                                       return std::lexicographical_compare(
                                           name.utf16(), name.utf16() + name.size(), value.utf16(),
                                           value.utf16() + value.size());
                                   });
        for (; it != d.entriesByJoinedName.end() && joined(*it).startsWith(text); ++it) {
            if (!isAlive(*it))
                continue;
            const quint32 cell = quint32(*it) * fieldCount + quint32(SearchField::name);
            if (joined(*it) == text)
                raise(cell, exact);
            else if (SearchText::hasLongerPrefix(joined(*it), text))
                raise(cell, prefix);
        }
    }

    void matchAcronyms(const Term &term)
    {
        if (term.characters < 2)
            return;
        const QStringView text(term.text);
        qsizetype second = 1;
        if (!term.simple)
            Text::forEachGrapheme(text, [&, done = false](qsizetype, qsizetype end) mutable {
                if (!done)
                    second = end;
                done = true;
            });
        const quint32 bucket = SearchIndexData::pairBucket(text[0].unicode(), text[second].unicode());
        for (quint32 p = d.pairStart[bucket]; p < d.pairStart[bucket + 1]; ++p) {
            const quint32 cellID = d.pairCells[p];
            if (m_cellKind[cellID] >= acronym || !isAlive(qint32(cellID / fieldCount)))
                continue;
            const Cell &cell = d.cells[cellID];
            if (qsizetype(cell.tokenCount) < term.characters)
                continue;
            const bool holds = cell.initialsSimple && term.simple
                                   ? d.initialsOf(cell).contains(text)
                                   : LexicalScorer::isAcronym(text, cellTokens(cellText(cell)));
            if (holds)
                raise(cellID, acronym);
        }
    }

    void matchIrregularCells(const Term &term)
    {
        for (const quint32 cellID : d.irregularCells) {
            if (m_cellKind[cellID] == none && isAlive(qint32(cellID / fieldCount)) &&
                cellText(d.cells[cellID]).contains(term.text))
                raise(cellID, substring);
        }
    }

    void scoreByIndex(const Term &term)
    {
        matchVocabulary(term);
        for (quint32 token : m_matched) {
            const quint8 code = m_tokenKind[token];
            for (quint32 p = d.postingStart[token]; p < d.postingStart[token + 1]; ++p)
                raise(d.postings[p], code);
            m_tokenKind[token] = none;
        }
        m_matched.clear();
        matchJoinedNames(term);
        matchAcronyms(term);
        matchIrregularCells(term);

        const ScoreTable &table = scoreTable();
        m_alive.clear();
        for (const qint32 e : m_visit) {
            quint8 *kinds = &m_cellKind[size_t(e) * fieldCount];
            if (isAlive(e)) {
                double best = 0;
                for (int field = 0; field < fieldCount; ++field)
                    best = std::max(best, table.values[size_t(field)][kinds[field]]);
                if (best > 0) {
                    m_sum[size_t(e)] += best;
                    m_level[size_t(e)] = m_terms + 1;
                    m_alive.push_back(e);
                }
            }
            std::fill(kinds, kinds + fieldCount, none);
        }
        m_visit.clear();
    }

    // For terms that are not one whole token (never produced by the parser): the scorer's rules
    // field by field.
    void scoreEachField(const Term &term)
    {
        const ScoreTable &table = scoreTable();
        std::vector<qint32> survivors;
        for (const qint32 e : m_alive) {
            const SearchIndexData::Entry &entry = d.entries[size_t(e)];
            double best = 0;
            for (quint32 present = entry.present; present != 0; present &= present - 1) {
                const int field = std::countr_zero(present);
                const Cell &cell = d.cells[size_t(e) * fieldCount + size_t(field)];
                std::optional<QStringView> joined;
                if (field == int(SearchField::name) && entry.nameJoined.size > 0)
                    joined = d.view(entry.nameJoined, d.text);
                const QStringView text = cellText(cell);
                if (const auto kind = LexicalScorer::fieldMatch(term.text, cellTokens(text), text, joined))
                    best = std::max(best, table.values[size_t(field)][codeOf(*kind)]);
            }
            if (best > 0) {
                m_sum[size_t(e)] += best;
                m_level[size_t(e)] = m_terms + 1;
                survivors.push_back(e);
            }
        }
        m_alive.swap(survivors);
    }

    const SearchIndexData &d;
    std::vector<qint32> m_alive; // the entries that matched every term so far
    std::vector<qint32> m_level; // per entry: how many terms it matched (-1: filtered out)
    std::vector<double> m_sum;   // per entry: the sum of its terms' best scores
    std::vector<quint8> m_cellKind;
    std::vector<qint32> m_touched; // per entry: term number + 1 when the term reached it
    std::vector<qint32> m_visit;   // the entries the current term reached
    std::vector<quint8> m_tokenKind;
    std::vector<quint32> m_matched;
    qint32 m_terms = 0;
};

// The name ranges of a ranked entry: the terms' exact, prefix and substring matches in the name.
QList<NameRange> nameRangesOf(const SearchIndexData &d, qint32 e, const QStringList &terms)
{
    const SearchIndexData::Entry &entry = d.entries[size_t(e)];
    const Cell &cell = d.cells[size_t(e) * fieldCount + size_t(SearchField::name)];
    if (cell.text.size == 0)
        return {};
    const QStringView text = d.view(cell.text, d.text);
    const QList<QStringView> tokens = cellTokens(text);
    std::optional<QStringView> joined;
    if (entry.nameJoined.size > 0)
        joined = d.view(entry.nameJoined, d.text);
    QList<LexicalScorer::NameMatch> matches;
    for (const QString &given : terms) {
        const QString term = Text::nfc(given);
        const auto kind = LexicalScorer::fieldMatch(term, tokens, text, joined);
        if (kind &&
            (*kind == MatchKind::exact || *kind == MatchKind::prefix || *kind == MatchKind::substring))
            matches.append({term, *kind});
    }
    return LexicalScorer::nameRanges(matches, entry.fullName);
}

// The best `limit` of the matched entries with their boosts, sorted, as hits.
template <typename Score>
QList<SearchHit> best(const SearchIndexData &d, const std::vector<qint32> &matched, Score score,
                      const SearchBoosts &boosts, const QStringList &terms, qsizetype limit)
{
    struct Candidate {
        double score;
        qint32 entry;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(matched.size());
    for (const qint32 e : matched)
        candidates.push_back({score(e), e});

    if (const std::shared_ptr<const std::vector<double>> multipliers = d.multipliers(boosts)) {
        for (Candidate &candidate : candidates)
            candidate.score *= (*multipliers)[size_t(candidate.entry)];
    }

    const std::vector<qint32> &nameRanks = d.nameRanks;
    const auto better = [&](const Candidate &a, const Candidate &b) {
        if (a.score != b.score)
            return a.score > b.score;
        const qint32 rankA = nameRanks[size_t(a.entry)];
        const qint32 rankB = nameRanks[size_t(b.entry)];
        if (rankA != rankB)
            return rankA < rankB;
        const QString &idA = d.entries[size_t(a.entry)].id;
        const QString &idB = d.entries[size_t(b.entry)].id;
        if (idA != idB)
            return idA < idB;
        return a.entry < b.entry;
    };
    const size_t kept = std::min(candidates.size(), size_t(limit));
    std::partial_sort(candidates.begin(), candidates.begin() + qsizetype(kept), candidates.end(), better);

    QList<SearchHit> hits;
    hits.reserve(qsizetype(kept));
    for (size_t i = 0; i < kept; ++i) {
        const Candidate &candidate = candidates[i];
        hits.append(SearchHit{d.entries[size_t(candidate.entry)].id, candidate.score,
                              nameRangesOf(d, candidate.entry, terms), MatchTier::lexical, std::nullopt});
    }
    return hits;
}

} // namespace

bool SearchBoosts::isWithin(const QDateTime &date, qint64 seconds) const
{
    if (!date.isValid() || !now.isValid())
        return false;
    return qAbs(date.toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) <= seconds * 1000;
}

double SearchBoosts::multiplier(bool isStarred, bool recentlyOpened, bool recentlyContacted)
{
    double result = isStarred ? starredFactor : 1.0;
    if (recentlyOpened)
        result *= recentOpenFactor;
    if (recentlyContacted)
        result *= recentContactFactor;
    return result;
}

double SearchBoosts::multiplier(const QString &id) const
{
    const auto opened = recentOpens.constFind(id);
    const auto contacted = lastContacted.constFind(id);
    return multiplier(starred.contains(id),
                      opened != recentOpens.cend() && isWithin(*opened, recentOpenSeconds),
                      contacted != lastContacted.cend() && isWithin(*contacted, recentContactSeconds));
}

QList<SearchHit> SearchEngine::rank(const ParsedQuery &query, const SearchIndex &index,
                                    const SearchBoosts &boosts, qsizetype limit)
{
    if (query.isEmpty || limit <= 0)
        return {};
    const SearchIndexData &d = index.data();
    const qint32 count = qint32(d.entries.size());

    // Circle filters: the entries in every filtered circle.
    std::vector<qint32> alive;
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
        Ranker ranker(d, alive);
        for (const QString &term : query.terms)
            ranker.score(term);
        const double termCount = double(query.terms.size());
        return best(
            d, ranker.alive(), [&](qint32 e) { return ranker.sum(e) / termCount; }, boosts, query.terms,
            limit);
    }
    return best(
        d, alive, [](qint32) { return 1.0; }, boosts, query.terms, limit);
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
