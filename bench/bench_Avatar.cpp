/*
 * Times the two stages of turning a name into a figure, over one fixed list of 1,000 seeds. One
 * benchmark constructs a Morphel from each seed; the other constructs them all ahead of its loop
 * and times only svg() on the finished objects. An iteration is a whole pass over the list, so the
 * reported milliseconds are for 1,000 figures, not one.
 */
#include "PalloCore/Avatar/Morphel.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// 1,000 names of the kind a person list shows.
QStringList names()
{
    static const char *const given[] = {
        "Ada",   "Grace",     "Alan",     "Zoë", "Björn", "Ana María",  "Li",     "Σοφία", "Nikolai", "Amit",
        "Chloé", "Oluwaseun", "Jean-Luc", "Mei", "Søren", "Ἀλέξανδρος", "Fatima", "Kenji", "Ève",     "Liam"};
    static const char *const family[] = {
        "Lovelace",     "Hopper",   "Turing",  "Okonkwo",   "Nakamura", "García",  "Müller",  "Ødegaard",
        "Παπαδόπουλος", "Kowalski", "Nguyễn",  "O'Brien",   "Smith",    "Ivanova", "Dubois",  "Rossi",
        "Haddad",       "Singh",    "Kim",     "Andersson", "Silva",    "Cohen",   "Novak",   "Tanaka",
        "Schmidt",      "Moreau",   "Costa",   "Virtanen",  "Horvat",   "Jensen",  "Popescu", "Yilmaz",
        "Santos",       "Bauer",    "Fischer", "Larsen",    "Weber",    "Ricci",   "Lopez",   "Murphy",
        "Walsh",        "Byrne",    "Hughes",  "Evans",     "Price",    "Hall",    "Young",   "King",
        "Wright",       "Scott"};
    // 20 given names times 50 family names make the 1,000; adding to either array changes the work
    // of every iteration.
    QStringList result;
    for (const char *g : given) {
        for (const char *f : family)
            result.append(QString::fromUtf8(g) + u' ' + QString::fromUtf8(f));
    }
    return result;
}

} // namespace

// The figures of a person list: 1,000 names, each figure built from scratch.
static void BM_MorphelFigures(benchmark::State &state)
{
    const QStringList seeds = names();
    for (auto _ : state) {
        for (const QString &seed : seeds) {
            // Built and destroyed within the pass, so the destructor is timed too.
            Morphel figure(seed);
            benchmark::DoNotOptimize(figure);
        }
    }
    state.SetItemsProcessed(state.iterations() * seeds.size());
    // Rate times iterations, then inverted: seconds per figure. A pass of 5 ms over 1,000 names
    // gives 5 µs.
    state.counters["per_figure"] = benchmark::Counter(
        double(seeds.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MorphelFigures)->Unit(benchmark::kMillisecond);

// The same figures written as SVG documents.
static void BM_MorphelSvg(benchmark::State &state)
{
    // Filled before the loop, which keeps construction out of the SVG time.
    QList<Morphel> figures;
    for (const QString &seed : names())
        figures.append(Morphel(seed));
    for (auto _ : state) {
        for (const Morphel &figure : figures) {
            QString svg = figure.svg(Morphel::Plate::circle);
            benchmark::DoNotOptimize(svg);
        }
    }
    state.SetItemsProcessed(state.iterations() * figures.size());
}
BENCHMARK(BM_MorphelSvg)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
