#include "PalloCore/Common/Async.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

// Cost of one hop to a service's worker pool and back, the unit of every store write.
static void BM_RunOnRoundTrip(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    for (auto _ : state) {
        QEventLoop loop;
        int result = 0;
        auto hop = [](QThreadPool *pool, int *result, QEventLoop *loop) -> QCoro::Task<void> {
            *result = co_await runOn(pool, [] { return 1; });
            loop->quit();
        };
        auto task = hop(&pool, &result, &loop);
        if (result == 0) {
            loop.exec();
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RunOnRoundTrip);

BENCHMARK_MAIN();
