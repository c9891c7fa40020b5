// The search panel's per-keystroke work over generated address books of 1,000 and 10,000 people
// (names in several scripts, companies, e-mail addresses, phones, circles, a few memories each):
// building the index when the profiles change, and parsing plus ranking one query (the ranking
// runs on every debounced keystroke). Goals for 10,000 people: an index built in under 50 ms or
// off the main thread, and a ranking in under 0.5 ms median and 1 ms at the 95th percentile over
// the queries below.
#include "PalloCore/Search/MemoryContextBuilder.h"
#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchEngine.h"
#include "PalloCore/Search/SearchIndex.h"
#include "PalloCore/Search/StalenessRanker.h"

#include "SampleSearchPeople.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

struct Book {
    QList<Profile> people;
    SearchIndex index;
    SearchBoosts boosts;
    QHash<QString, QDateTime> lastContacts; // as the search screen keeps them per profile list
};

// Built once per size; the benchmarks only read it.
const Book &book(int people)
{
    static std::map<int, std::unique_ptr<Book>> books;
    std::unique_ptr<Book> &book = books[people];
    if (!book) {
        book = std::make_unique<Book>();
        book->people = sampleSearchPeople(people);
        book->index = SearchIndex(book->people);
        book->boosts.now = now;
        for (int i = 0; i < people; ++i) {
            const Profile &profile = book->people[i];
            if (i % 50 == 0)
                book->boosts.starred.insert(profile.id());
            if (i % 20 == 0)
                book->boosts.recentOpens.insert(profile.id(), now.addDays(-(i % 30)));
            if (const std::optional<QDateTime> last = profile.lastContacted())
                book->boosts.lastContacted.insert(profile.id(), *last);
        }
        book->lastContacts = SearchBoosts::lastContacts(book->people);
    }
    return *book;
}

// The boosts of a keystroke at `at`, made as the search screen makes them: the starred people,
// the (at most 15) recently opened ones dated `at`, the last contacts kept for the profile list.
SearchBoosts keystrokeBoosts(const Book &book, const QDateTime &at)
{
    SearchBoosts boosts;
    boosts.starred = book.boosts.starred;
    for (auto it = book.boosts.recentOpens.cbegin(); it != book.boosts.recentOpens.cend() && boosts.recentOpens.size() < 15;
         ++it)
        boosts.recentOpens.insert(it.key(), at);
    boosts.lastContacted = book.lastContacts;
    boosts.now = at;
    return boosts;
}

// Queries of one, two and three terms: exact, prefix, fuzzy and substring hits, a first
// keystroke, and circle filters.
const QStringList queries{
    "a",           // first keystroke: nearly everybody matches
    "mar",         // prefixes of names, words and cities
    "anna",        // exact names
    "smiht",       // fuzzy
    "ari",         // substrings
    "tennis",      // memories and about texts
    "anna smith",  // two terms
    "jose zurich", // two terms, folded
    "maria acme tennis",
    "ben platform sun", // three terms
    "#work anna",       // a circle filter and a term
    "#friends",         // a circle filter alone
    QStringLiteral("王"),
    "zzzz", // nothing
};

// The whole build, until the index can be read (size() waits for a build on a worker thread).
void BM_BuildIndex(benchmark::State &state)
{
    const QList<Profile> people = book(int(state.range(0))).people;
    for (auto _ : state) {
        const SearchIndex index(people);
        benchmark::DoNotOptimize(index.size());
    }
    state.counters["entries"] = double(people.size());
}
BENCHMARK(BM_BuildIndex)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What making the index costs the thread that asks for it (the main thread on a change of the
// profiles); the build itself runs on a worker from SearchIndex::backgroundBuildThreshold on.
// Each index is read after the clock stops, so that builds do not pile up.
void BM_BuildIndexCallerTime(benchmark::State &state)
{
    const QList<Profile> people = book(int(state.range(0))).people;
    for (auto _ : state) {
        std::optional<SearchIndex> index(std::in_place, people);
        state.PauseTiming();
        benchmark::DoNotOptimize(index->size());
        index.reset(); // freeing it is the caller's too, but at its next change, not now
        state.ResumeTiming();
    }
}
// A fixed count: with the build untimed, a time-based count would run builds for ever.
BENCHMARK(BM_BuildIndexCallerTime)->Arg(1000)->Arg(10000)->Iterations(30)->Unit(benchmark::kMillisecond);

// What a change of the profile list costs until the first results show: the rebuild (main
// thread) and the first ranking, which also orders the names for ties (background task).
void BM_BuildThenFirstRank(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    const ParsedQuery query = QueryParser::parse(QStringLiteral("anna"));
    for (auto _ : state) {
        const SearchIndex index(b.people);
        benchmark::DoNotOptimize(SearchEngine::rank(query, index, b.boosts, 50));
    }
}
BENCHMARK(BM_BuildThenFirstRank)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One keystroke ranked as the search screen ranks it: boosts made at the key's own instant, a
// quarter of a second after the last key's, over the same index. Second argument 1: as the
// ranking keeps the boosts' multipliers while no one's boost changes; 0: made again at every key,
// as it did while they were kept only for a boosts value equal to the instant (reproduced with a
// starred id nobody has, new at every key).
void BM_RankEachKey(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    const bool kept = state.range(1) == 1;
    state.SetLabel(kept ? "multipliers kept" : "multipliers made each key");
    const ParsedQuery query = QueryParser::parse(QStringLiteral("anna"));
    QDateTime at = now;
    qint64 key = 0;
    for (auto _ : state) {
        at = at.addMSecs(250);
        SearchBoosts boosts = keystrokeBoosts(b, at);
        if (!kept)
            boosts.starred.insert(QStringLiteral("nobody %1").arg(++key));
        benchmark::DoNotOptimize(SearchEngine::rank(query, b.index, boosts, 50));
    }
}
BENCHMARK(BM_RankEachKey)->ArgsProduct({{10000, 50000}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The first keystroke after a change of the profile list, once the new index is built (a key
// typed a moment after the change): the last contacts and the boosts' multipliers made by that
// first ranking (second argument 0), or made ahead on the ranking worker when the index was built
// (1, as the search screen's reload does).
void BM_FirstKeyAfterBuild(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    const bool ahead = state.range(1) == 1;
    state.SetLabel(ahead ? "made when built" : "made by the first ranking");
    const ParsedQuery query = QueryParser::parse(QStringLiteral("anna"));
    QDateTime at = now;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<SearchIndex> index(std::in_place, b.people);
        benchmark::DoNotOptimize(index->size()); // built
        std::optional<QHash<QString, QDateTime>> contacts;
        if (ahead) {
            contacts = SearchBoosts::lastContacts(b.people);
            SearchBoosts boosts = keystrokeBoosts(b, at);
            boosts.lastContacted = *contacts;
            SearchEngine::prepare(*index, boosts);
        }
        at = at.addSecs(2);
        state.ResumeTiming();
        SearchBoosts boosts = keystrokeBoosts(b, at);
        if (!contacts)
            contacts = SearchBoosts::lastContacts(b.people);
        boosts.lastContacted = *contacts;
        benchmark::DoNotOptimize(SearchEngine::rank(query, *index, boosts, 50));
        state.PauseTiming();
        index.reset();
        contacts.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstKeyAfterBuild)
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

// Parse and rank one query with the search screen's limit of 50.
void BM_Rank(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    const QString text = queries.at(state.range(1));
    state.SetLabel(text.toStdString());
    qsizetype hits = 0;
    for (auto _ : state) {
        const ParsedQuery query = QueryParser::parse(text);
        const QList<SearchHit> ranked = SearchEngine::rank(query, b.index, b.boosts, 50);
        hits = ranked.size();
        benchmark::DoNotOptimize(ranked);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_Rank)
    ->ArgsProduct({{1000, 10000}, benchmark::CreateDenseRange(0, 13, 1)})
    ->Unit(benchmark::kMicrosecond);

// The distribution over the queries above, each ranked as one keystroke: every run times each
// query once; median and 95th percentile of all the timings.
void BM_RankQuantiles(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    std::vector<double> micros;
    for (auto _ : state) {
        for (const QString &text : queries) {
            const auto start = std::chrono::steady_clock::now();
            const QList<SearchHit> ranked = SearchEngine::rank(QueryParser::parse(text), b.index, b.boosts, 50);
            benchmark::DoNotOptimize(ranked);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(micros.begin(), micros.end());
    const auto quantile = [&](double q) { return micros[std::min(micros.size() - 1, size_t(q * double(micros.size())))]; };
    state.counters["median_us"] = quantile(0.5);
    state.counters["p95_us"] = quantile(0.95);
}
BENCHMARK(BM_RankQuantiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Typing "maria garcia" key by key: every prefix parsed and ranked.
void BM_TypeAQuery(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    const QString typed = QStringLiteral("maria garcia");
    for (auto _ : state) {
        for (qsizetype length = 1; length <= typed.size(); ++length)
            benchmark::DoNotOptimize(
                SearchEngine::rank(QueryParser::parse(typed.left(length)), b.index, b.boosts, 50));
    }
    state.counters["per keystroke"] = benchmark::Counter(
        double(typed.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeAQuery)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The reasons of a full page of results: one snippet per hit.
void BM_Snippets(benchmark::State &state)
{
    const Book &b = book(10000);
    const QString text = QStringLiteral("tennis club");
    QList<const Profile *> rows;
    for (const SearchHit &hit : SearchEngine::rank(QueryParser::parse(text), b.index, b.boosts, 50)) {
        for (const Profile &profile : b.people) {
            if (profile.id() == hit.id)
                rows.append(&profile);
        }
    }
    for (auto _ : state) {
        for (const Profile *profile : rows)
            benchmark::DoNotOptimize(MemoryContextBuilder::snippet(*profile, text));
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_Snippets)->Unit(benchmark::kMicrosecond);

void BM_ReachOut(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StalenessRanker::rank(b.people, now, 3));
}
BENCHMARK(BM_ReachOut)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same people ranked again at a later instant, as the home screen does while the clock passes:
// their timelines were read once, by prepare().
void BM_ReachOutAgain(benchmark::State &state)
{
    const Book &b = book(int(state.range(0)));
    const StalenessRanker::Prepared prepared = StalenessRanker::prepare(b.people);
    qint64 seconds = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StalenessRanker::rankPrepared(prepared, now.addSecs(++seconds), 3));
}
BENCHMARK(BM_ReachOutAgain)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
