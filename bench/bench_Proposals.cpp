// Applying a proposal inside a record edit (on the main thread): a proposal with n circles, built
// by hand past the builder's cap of ten per answer, so the applier's own cost shows. Linear in n.
#include "PalloCore/AI/ProposalApplier.h"
#include "PalloCore/Records/PalloRecord.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ApplyCircles(benchmark::State &state)
{
    const Interaction::Source source = Interaction::Source::ai(QStringLiteral("bench"));
    QList<ProposalItem> items;
    for (qint64 i = 0; i < state.range(0); ++i)
        items.append(ProposalItem::addTag(QStringLiteral("circle %1").arg(i)));
    const Proposal proposal(QStringLiteral("p"), source, false, QStringLiteral("s"), std::move(items));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProposalApplier::apply(proposal, PalloRecord(), now));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ApplyCircles)->Arg(1000)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
