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
    quint64 initialsMask = 0;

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
        Text::forEachGrapheme(view, [&](qsizetype begin, qsizetype) {
            ++characters;
            initialsMask |= quint64(1) << (view[begin].unicode() & 63);
        });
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

// Scores every live entry of the index term by term, in the query's order, exactly as
// LexicalScorer::score would, but driven by the index's vocabulary and postings.
class Ranker {
public:
    Ranker(const SearchIndexData &data, std::vector<qint32> alive)
        : d(data), m_alive(std::move(alive)), m_sum(data.entries.size(), 0.0),
          m_cellKind(data.entries.size() * fieldCount), m_tokenKind(data.tokens.size(), none)
    {
    }

    void score(const QString &given)
    {
        const Term term(given);
        if (term.tokenLike)
            scoreByVocabulary(term);
        else
            scoreEachField(term);
    }

    const std::vector<qint32> &alive() const { return m_alive; }
    double sum(qint32 entry) const { return m_sum[size_t(entry)]; }

private:
    QStringView cellText(const Cell &cell) const { return d.view(cell.text, d.text); }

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
        // Tokens that contain the term: exact, prefix, fuzzy or substring matches.
        const QStringView vocabulary(d.vocabulary);
        const QChar first = term.text.front();
        for (qsizetype position = vocabulary.indexOf(first); position >= 0;) {
            if (vocabulary.sliced(position).startsWith(term.text)) {
                const quint32 token = d.tokenAt(position);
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

    bool isAcronymInCell(const Cell &cell, const Term &term) const
    {
        if (term.characters < 2 || qsizetype(cell.tokenCount) < term.characters ||
            (cell.initialsMask & term.initialsMask) != term.initialsMask)
            return false;
        if (cell.initialsSimple && term.simple)
            return d.view(cell.initials, d.initials).contains(term.text);
        return LexicalScorer::isAcronym(term.text, cellTokens(cellText(cell)));
    }

    void scoreByVocabulary(const Term &term)
    {
        matchVocabulary(term);
        std::memset(m_cellKind.data(), 0, m_cellKind.size());
        for (quint32 token : m_matched) {
            const quint8 code = m_tokenKind[token];
            for (quint32 p = d.postingStart[token]; p < d.postingStart[token + 1]; ++p) {
                quint8 &kind = m_cellKind[d.postings[p]];
                kind = std::max(kind, code);
            }
            m_tokenKind[token] = none;
        }
        m_matched.clear();

        const ScoreTable &table = scoreTable();
        qsizetype kept = 0;
        for (const qint32 e : m_alive) {
            const SearchIndexData::Entry &entry = d.entries[size_t(e)];
            quint8 *kinds = &m_cellKind[size_t(e) * fieldCount];
            if (entry.nameJoined.size > 0 && kinds[0] < exact) {
                const QStringView joined = d.view(entry.nameJoined, d.text);
                if (joined == term.text)
                    kinds[0] = exact;
                else if (kinds[0] < prefix && SearchText::hasLongerPrefix(joined, term.text))
                    kinds[0] = prefix;
            }
            double best = 0;
            for (quint32 present = entry.present; present != 0; present &= present - 1) {
                const int field = std::countr_zero(present);
                const Cell &cell = d.cells[size_t(e) * fieldCount + size_t(field)];
                quint8 kind = kinds[field];
                if (kind < acronym && isAcronymInCell(cell, term))
                    kind = acronym;
                if (kind == none && cell.irregular && cellText(cell).contains(term.text))
                    kind = substring;
                best = std::max(best, table.values[size_t(field)][kind]);
            }
            if (best > 0) {
                m_sum[size_t(e)] += best;
                m_alive[size_t(kept++)] = e;
            }
        }
        m_alive.resize(size_t(kept));
    }

    // For terms that are not one whole token (never produced by the parser): the scorer's rules
    // field by field.
    void scoreEachField(const Term &term)
    {
        const ScoreTable &table = scoreTable();
        qsizetype kept = 0;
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
                m_alive[size_t(kept++)] = e;
            }
        }
        m_alive.resize(size_t(kept));
    }

    const SearchIndexData &d;
    std::vector<qint32> m_alive;
    std::vector<double> m_sum;
    std::vector<quint8> m_cellKind;
    std::vector<quint8> m_tokenKind;
    std::vector<quint32> m_matched;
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
    const qsizetype count = qsizetype(d.entries.size());

    // Circle filters.
    std::vector<qint32> alive;
    alive.reserve(size_t(count));
    for (qint32 e = 0; e < qint32(count); ++e) {
        const QStringList &tags = d.entries[size_t(e)].tags;
        if (std::all_of(query.tagFilters.cbegin(), query.tagFilters.cend(),
                        [&](const QString &filter) { return tags.contains(filter); }))
            alive.push_back(e);
    }

    Ranker ranker(d, std::move(alive));
    if (!query.terms.isEmpty()) {
        for (const QString &term : query.terms) {
            ranker.score(term);
            if (ranker.alive().empty())
                return {};
        }
    }

    // Boosts, looked up once per boosted id rather than once per hit.
    std::vector<quint8> boosted;
    const auto mark = [&](const QString &id, quint8 bit) {
        const auto first = d.firstEntryWithID.constFind(id);
        if (first == d.firstEntryWithID.cend())
            return;
        if (boosted.empty())
            boosted.assign(size_t(count), 0);
        for (qint32 e = *first; e >= 0; e = d.nextEntryWithSameID[size_t(e)])
            boosted[size_t(e)] |= bit;
    };
    for (const QString &id : boosts.starred)
        mark(id, 1);
    for (auto it = boosts.recentOpens.cbegin(); it != boosts.recentOpens.cend(); ++it) {
        if (boosts.isWithin(it.value(), SearchBoosts::recentOpenSeconds))
            mark(it.key(), 2);
    }
    for (auto it = boosts.lastContacted.cbegin(); it != boosts.lastContacted.cend(); ++it) {
        if (boosts.isWithin(it.value(), SearchBoosts::recentContactSeconds))
            mark(it.key(), 4);
    }

    struct Candidate {
        double score;
        qint32 entry;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(ranker.alive().size());
    const double termCount = double(query.terms.size());
    for (const qint32 e : ranker.alive()) {
        double score = query.terms.isEmpty() ? 1.0 : ranker.sum(e) / termCount;
        if (!boosted.empty() && boosted[size_t(e)] != 0) {
            const quint8 bits = boosted[size_t(e)];
            score *= SearchBoosts::multiplier(bits & 1, bits & 2, bits & 4);
        }
        candidates.push_back({score, e});
    }
    const auto better = [&](const Candidate &a, const Candidate &b) {
        if (a.score != b.score)
            return a.score > b.score;
        const SearchIndexData::Entry &ea = d.entries[size_t(a.entry)];
        const SearchIndexData::Entry &eb = d.entries[size_t(b.entry)];
        if (ea.nameRank != eb.nameRank)
            return ea.nameRank < eb.nameRank;
        if (ea.id != eb.id)
            return ea.id < eb.id;
        return a.entry < b.entry;
    };
    const size_t kept = std::min(candidates.size(), size_t(limit));
    std::partial_sort(candidates.begin(), candidates.begin() + qsizetype(kept), candidates.end(), better);

    QList<SearchHit> hits;
    hits.reserve(qsizetype(kept));
    for (size_t i = 0; i < kept; ++i) {
        const Candidate &candidate = candidates[i];
        hits.append(SearchHit{d.entries[size_t(candidate.entry)].id, candidate.score,
                              nameRangesOf(d, candidate.entry, query.terms), MatchTier::lexical,
                              std::nullopt});
    }
    return hits;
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
