// Semantic search over an address book of 10,000 people (sample people with a few memories each:
// 31,602 vectors in all, one per person and one per memory; each benchmark's label says so):
// one search's vector scan at 384 and 1,024 dimensions (counter: people whose similarity was
// computed from the float vectors), building the scanned table from the entries, the search
// screen's whole question (query vector given, every person's hash recomputed, scan on the index's
// pool), loading an "embeddings.json" of 10,000 people, and indexing 10,000 people against a model
// server on the loopback interface followed by a restart with nothing changed (counter: texts sent
// after it). Goals: a search under 2 ms, loading under 100 ms, no text sent after a restart.
#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Search/EmbeddingIndex.h"
#include "PalloCore/Search/EmbeddingTable.h"
#include "PalloCore/Search/LocalEmbedder.h"

#include "LoopbackEmbeddingServer.h"
#include "SampleSearchPeople.h"
#include "SyncWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace {

constexpr int kPeople = 10000;

// Unit vectors that look random, the same for the same text.
class BenchEmbedder final : public Embedder {
public:
    explicit BenchEmbedder(qsizetype dimension) : m_dimension(dimension) {}
    qsizetype dimension() const override { return m_dimension; }
    QString identifier() const override { return QStringLiteral("bench-%1").arg(m_dimension); }
    bool staysOnDevice() const override { return true; }
    QCoro::Task<QList<std::optional<EmbeddingVector>>> embed(QStringList texts) override
    {
        QList<std::optional<EmbeddingVector>> vectors;
        for (const QString &text : std::as_const(texts)) {
            vectors.append(vector(text, m_dimension));
        }
        co_return vectors;
    }
    static EmbeddingVector vector(const QString &text, qsizetype dimension)
    {
        QRandomGenerator random(quint32(Hashing::fnv1a64(text.toUtf8())));
        EmbeddingVector v(dimension);
        float squares = 0;
        for (float &x : v) {
            x = float(random.generateDouble() * 2 - 1);
            squares += x * x;
        }
        for (float &x : v) {
            x /= std::sqrt(squares);
        }
        return v;
    }

private:
    qsizetype m_dimension;
};

const QList<Profile> &people()
{
    static const QList<Profile> list = sampleSearchPeople(kPeople);
    return list;
}

struct Prepared {
    QTemporaryDir dir;
    std::shared_ptr<EmbeddingIndex> index;
};

// An index of every sample person, built once per dimension and written to its file.
Prepared &prepared(qsizetype dimension)
{
    static std::map<qsizetype, std::unique_ptr<Prepared>> cache;
    std::unique_ptr<Prepared> &entry = cache[dimension];
    if (!entry) {
        entry = std::make_unique<Prepared>();
        entry->index = std::make_shared<EmbeddingIndex>(std::make_shared<BenchEmbedder>(dimension),
                                                        QDir(entry->dir.path()).filePath(QStringLiteral("embeddings.json")));
        syncWait(entry->index->reindex(people()));
    }
    return *entry;
}

qsizetype vectorCount(const EmbeddingIndex::Entries &entries)
{
    qsizetype vectors = 0;
    for (const EmbeddingIndex::Entry &entry : entries) {
        vectors += 1 + entry.memories.size();
    }
    return vectors;
}

// What the benchmark's "10,000 people" are.
void describe(benchmark::State &state, const EmbeddingIndex::Entries &entries)
{
    const qsizetype vectors = vectorCount(entries);
    state.SetLabel(QStringLiteral("%1 people, %2 vectors").arg(entries.size()).arg(vectors).toStdString());
    state.counters["people"] = double(entries.size());
    state.counters["vectors"] = double(vectors);
}

void BM_SearchScan(benchmark::State &state)
{
    const qsizetype dimension = state.range(0);
    const EmbeddingIndex::Entries entries = prepared(dimension).index->entries();
    const EmbeddingTable table(entries);
    const EmbeddingVector query = BenchEmbedder::vector(QStringLiteral("climbing gym"), dimension);
    qsizetype exact = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.rank(query, 8, {}, &exact));
    }
    describe(state, entries);
    state.counters["scored_exactly"] = double(exact);
}
BENCHMARK(BM_SearchScan)->ArgNames({"dim"})->Arg(384)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_BuildTable(benchmark::State &state)
{
    const qsizetype dimension = state.range(0);
    const EmbeddingIndex::Entries entries = prepared(dimension).index->entries();
    for (auto _ : state) {
        benchmark::DoNotOptimize(EmbeddingTable(entries).rowCount());
    }
    describe(state, entries);
}
BENCHMARK(BM_BuildTable)->ArgNames({"dim"})->Arg(384)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_SearchAmongProfiles(benchmark::State &state)
{
    const std::shared_ptr<EmbeddingIndex> index = prepared(state.range(0)).index;
    for (auto _ : state) {
        benchmark::DoNotOptimize(syncWait(index->search(QStringLiteral("climbing gym"), people(), 8)));
    }
    describe(state, index->entries());
}
BENCHMARK(BM_SearchAmongProfiles)->ArgNames({"dim"})->Arg(384)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFile(benchmark::State &state)
{
    const qsizetype dimension = state.range(0);
    Prepared &source = prepared(dimension);
    for (auto _ : state) {
        auto index = std::make_shared<EmbeddingIndex>(std::make_shared<BenchEmbedder>(dimension), source.index->filePath());
        syncWait(index->load());
        if (index->count() != kPeople) {
            state.SkipWithError("the file did not load whole");
        }
    }
    describe(state, source.index->entries());
    state.counters["file_bytes"] = double(QFileInfo(source.index->filePath()).size());
}
BENCHMARK(BM_LoadFile)->ArgNames({"dim"})->Arg(384)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexAgainstLoopbackServer(benchmark::State &state)
{
    for (auto _ : state) {
        LoopbackEmbeddingServer server(384);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("embeddings.json"));
        LocalEmbedder::Options options;
        options.baseURL = server.baseURL();
        options.model = QStringLiteral("bench");
        auto http = std::make_shared<NetworkTransport>();
        const std::shared_ptr<Embedder> embedder = syncWait(LocalEmbedder::connect(http, options));
        auto index = std::make_shared<EmbeddingIndex>(embedder, path);
        state.counters["embedded"] = syncWait(index->reindex(people()), std::chrono::minutes(30));
        state.counters["texts"] = double(server.texts().size());

        state.PauseTiming();
        server.clearTexts();
        auto restarted = std::make_shared<EmbeddingIndex>(embedder, path);
        syncWait(restarted->load());
        state.counters["embedded_after_restart"] = syncWait(restarted->reindex(people()));
        state.counters["texts_after_restart"] = double(server.texts().size());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IndexAgainstLoopbackServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
