#include "PalloCore/Common/Memory.h"
#include "PalloCore/Common/SimdJsonCodec.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "SampleRecords.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <memory>

// Loading and saving the records file of 5,000 people with 20 interactions each. The headline,
// BM_LoadFromDisk, is the first load in a fresh process, as at a start (a child process each).
namespace {
const RecordCodec::RecordMap &benchRecords()
{
    static const RecordCodec::RecordMap records = sampleRecords(5000, 20);
    return records;
}

template <typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto driver = [](QCoro::Task<T> task, std::optional<T> *result, QEventLoop *loop) -> QCoro::Task<void> {
        result->emplace(co_await std::move(task));
        loop->quit();
    };
    auto running = driver(std::move(task), &result, &loop);
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

void BM_Encode(benchmark::State &state)
{
    benchRecords();
    QByteArray bytes;
    for (auto _ : state) {
        bytes = StoreFile::encode(benchRecords(), StoreFile::Style::compact);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["file_bytes"] = double(bytes.size());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// The bytes as a load reads them from the file: with the parser's padding past their end.
QByteArray bytesAsLoaded()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("records.json")));
    file.open(QIODevice::ReadWrite);
    file.write(StoreFile::encode(benchRecords(), StoreFile::Style::compact));
    file.seek(0);
    return StoreFile::read(file);
}

// Page faults of this process so far: a page of new memory costs one when first written. Pages
// written in one call ahead of use (LargeBuffers::HeapRoom) count one each all the same, though
// far cheaper: a load's time says more than its count.
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Processor time of all this process's threads so far, in milliseconds: on a loaded machine it
// says more than the time on the clock.
double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Decoding alone, of `bytes`. Freeing the records decoded is not timed: a load keeps them.
void decodeRepeatedly(benchmark::State &state, const QByteArray &bytes)
{
    long faults = 0;
    for (auto _ : state) {
        const long before = pageFaults();
        auto records = StoreFile::decode(bytes);
        faults += pageFaults() - before;
        benchmark::DoNotOptimize(records.size());
        state.PauseTiming();
        records = {};
        state.ResumeTiming();
    }
    state.counters["page_faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}

// The file as the application writes it: read in one pass straight into the records.
void BM_Decode(benchmark::State &state) { decodeRepeatedly(state, bytesAsLoaded()); }
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// The same file in another form (a space in front): read through simdjson's document, as any
// file not in the writer's own form is.
void BM_DecodeOtherForm(benchmark::State &state)
{
    const QByteArray loaded = bytesAsLoaded();
    QByteArray bytes;
    bytes.reserve(loaded.size() + 1 + JsonCodec::parsePadding);
    bytes.append(' ').append(loaded);
    decodeRepeatedly(state, bytes);
}
BENCHMARK(BM_DecodeOtherForm)->Unit(benchmark::kMillisecond);

// Where the reading of another form goes: the parse alone (a parser of its own each time, as a
// load has it); the same by simdjson on its own, its buffers in ordinary pages and without the
// strict checks; and with one parser kept from the run before, its memory written already.
void BM_DecodeParseOnly(benchmark::State &state)
{
    const QByteArray bytes = bytesAsLoaded();
    for (auto _ : state) {
        simdjson::dom::parser parser;
        benchmark::DoNotOptimize(JsonCodec::parseStrict(parser, bytes).has_value());
    }
}
BENCHMARK(BM_DecodeParseOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeParseOnlyInPlace(benchmark::State &state)
{
    const QByteArray bytes = StoreFile::encode(benchRecords(), StoreFile::Style::compact);
    const simdjson::padded_string padded(bytes.constData(), std::size_t(bytes.size()));
    for (auto _ : state) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        benchmark::DoNotOptimize(parser.parse(padded).get(root));
    }
}
BENCHMARK(BM_DecodeParseOnlyInPlace)->Unit(benchmark::kMillisecond);

void BM_DecodeParseOnlyKeptParser(benchmark::State &state)
{
    const QByteArray bytes = bytesAsLoaded();
    simdjson::dom::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonCodec::parseStrict(parser, bytes).has_value());
}
BENCHMARK(BM_DecodeParseOnlyKeptParser)->Unit(benchmark::kMillisecond);

// The general JSON library's reading and writing of the same file, side by side with the above.
void BM_EncodeThroughDocument(benchmark::State &state)
{
    benchRecords();
    QByteArray bytes;
    for (auto _ : state) {
        bytes = StoreFile::encodeThroughDocument(benchRecords(), StoreFile::Style::compact);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["same_bytes"] = bytes == StoreFile::encode(benchRecords(), StoreFile::Style::compact);
}
BENCHMARK(BM_EncodeThroughDocument)->Unit(benchmark::kMillisecond);

void BM_DecodeThroughDocument(benchmark::State &state)
{
    const QByteArray bytes = StoreFile::encode(benchRecords(), StoreFile::Style::compact);
    for (auto _ : state) {
        auto contents = StoreFile::decodeContentsThroughDocument(bytes);
        benchmark::DoNotOptimize(contents.records.size());
    }
}
BENCHMARK(BM_DecodeThroughDocument)->Unit(benchmark::kMillisecond);

// The records file written once for the loads below: 5,000 people with 20 interactions each.
const QString &recordsFolder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QFile file(dir.filePath(QString::fromLatin1(PalloStore::fileName)));
        file.open(QIODevice::WriteOnly);
        file.write(StoreFile::encode(benchRecords(), StoreFile::Style::compact));
        return dir.path();
    }();
    return path;
}

// One load in this process, as the application's start does it:
// "<milliseconds> <page faults> <records> <processor milliseconds>".
int loadOnce(const QString &folder)
{
    const long before = pageFaults();
    const double cpuBefore = cpuMilliseconds();
    QElapsedTimer timer;
    timer.start();
    auto store = std::make_unique<PalloStore>(folder);
    auto records = run(store->load());
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const long faults = pageFaults() - before;
    std::printf("%.3f %ld %lld %.3f\n", ms, faults, static_cast<long long>(records.size()),
                cpuMilliseconds() - cpuBefore);
    std::fflush(stdout);
    std::_Exit(0); // a start keeps what it loaded: nothing is freed
}

// The first load of the records file in a fresh process, what a start costs: each measurement a
// child process of this program that loads once (its time from the store's creation to the
// records in hand, with the page faults and the processor time of all its threads meanwhile; the
// process's own start is not counted).
void BM_LoadFromDisk(benchmark::State &state)
{
    const QString folder = recordsFolder();
    double faults = 0;
    double cpu = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-once"), folder});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            state.SkipWithError("the loading child process failed");
            return;
        }
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 4 || parts.at(2).toLongLong() != benchRecords().size()) {
            state.SkipWithError("the loading child process reported no load");
            return;
        }
        state.SetIterationTime(parts.at(0).toDouble() / 1000.0);
        faults += parts.at(1).toDouble();
        cpu += parts.at(3).toDouble();
    }
    state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadFromDisk)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// The same load again and again in one process: its memory was written by the loads before (far
// fewer page faults than a start has).
void BM_LoadFromDiskWarm(benchmark::State &state)
{
    const QString folder = recordsFolder();
    long faults = 0;
    for (auto _ : state) {
        const long before = pageFaults();
        auto store = std::make_unique<PalloStore>(folder);
        auto records = run(store->load());
        faults += pageFaults() - before;
        benchmark::DoNotOptimize(records.size());
        state.PauseTiming();
        records = {};
        store.reset();
        state.ResumeTiming();
    }
    state.counters["page_faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadFromDiskWarm)->Unit(benchmark::kMillisecond);

// Writes the records in `folder` again and again.
void flushRepeatedly(benchmark::State &state, const QString &folder)
{
    benchRecords();
    PalloStore store(folder);
    run(store.load());
    for (auto it = benchRecords().cbegin(); it != benchRecords().cend(); ++it) {
        store.upsert(*it, it.key());
    }
    for (auto _ : state) {
        QEventLoop loop;
        bool done = false;
        auto flush = [](PalloStore *store, bool *done, QEventLoop *loop) -> QCoro::Task<void> {
            co_await store->flush();
            *done = true;
            loop->quit();
        };
        auto task = flush(&store, &done, &loop);
        if (!done) {
            loop.exec();
        }
    }
}

void BM_FlushToDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    flushRepeatedly(state, dir.path());
}
BENCHMARK(BM_FlushToDisk)->Unit(benchmark::kMillisecond);

// The records file kept in another folder through a symbolic link: each write first reads the
// link's target to make sure it holds records.
void BM_FlushToDiskThroughLink(benchmark::State &state)
{
    QTemporaryDir dir;
    QTemporaryDir synced;
    const QString target = synced.filePath(QString::fromLatin1(PalloStore::fileName));
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(R"({"schema":2,"records":{}})") < 0) {
        state.SkipWithError("could not write the linked file");
        return;
    }
    file.close();
    QFile::link(target, dir.filePath(QString::fromLatin1(PalloStore::fileName)));
    flushRepeatedly(state, dir.path());
}
BENCHMARK(BM_FlushToDiskThroughLink)->Unit(benchmark::kMillisecond);

// A save that merges another writer's file, at 10,000 records of 20 interactions: before each,
// another computer adds a note to one record and saves (a write of its own, descending from the
// store's last), and the store changes another record. Counters: the main thread's processor
// time per save (its median and 95th percentile: what a frame loses), and the processor time of
// all threads per save.
void BM_MergedSave(benchmark::State &state)
{
    static const RecordCodec::RecordMap records = sampleRecords(10000, 20);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(PalloStore::fileName));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(StoreFile::encode(records, StoreFile::Style::compact));
    }
    PalloStore::Options options;
    options.watchFolder = false;
    PalloStore store(dir.path(), options);
    run(store.load());
    // The lineage the file begins with: the store's last write and those before it.
    const auto lineageOnDisk = [&path] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        static const QRegularExpression pattern(QStringLiteral("^\\{\"lineage\":\\[([^\\]]*)\\]"));
        QStringList lineage;
        const QString head = QString::fromUtf8(file.read(8192));
        for (const QString &id : pattern.match(head).captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            lineage.append(id.mid(1, id.size() - 2));
        }
        return lineage;
    };
    const QStringList ids = records.keys();
    std::vector<double> mainMs;
    double cpu = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        RecordCodec::RecordMap theirs = store.all();
        PalloRecord theirRecord = *theirs.value(ids.at((round * 2) % ids.size()));
        theirRecord.insertInteraction(Interaction(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                  Interaction::Kind::note, QStringLiteral("theirs"),
                                                  Interaction::Source::user()));
        theirs.insert(ids.at((round * 2) % ids.size()), theirRecord);
        QStringList lineage = lineageOnDisk();
        lineage.prepend(QStringLiteral("their-%1").arg(round));
        {
            const QString temporary = path + QStringLiteral(".theirs");
            QFile file(temporary);
            file.open(QIODevice::WriteOnly);
            file.write(StoreFile::encode(theirs, StoreFile::Style::compact, {}, 0, lineage));
            file.close();
            std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData());
        }
        theirs = {};
        PalloRecord ours = *store.all().value(ids.at((round * 2 + 1) % ids.size()));
        ours.about = QStringLiteral("ours %1").arg(round);
        store.upsert(ours, ids.at((round * 2 + 1) % ids.size()));
        state.ResumeTiming();

        const double cpuBefore = cpuMilliseconds();
        timespec mainBefore{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &mainBefore);
        QEventLoop loop;
        bool done = false;
        auto flush = [](PalloStore *store, bool *done, QEventLoop *loop) -> QCoro::Task<void> {
            co_await store->flush();
            *done = true;
            loop->quit();
        };
        auto task = flush(&store, &done, &loop);
        if (!done) {
            loop.exec();
        }
        timespec mainAfter{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &mainAfter);
        cpu += cpuMilliseconds() - cpuBefore;
        mainMs.push_back(double(mainAfter.tv_sec - mainBefore.tv_sec) * 1e3 +
                         double(mainAfter.tv_nsec - mainBefore.tv_nsec) / 1e6);
    }
    std::sort(mainMs.begin(), mainMs.end());
    const auto percentile = [&mainMs](double p) {
        return mainMs.empty() ? 0.0 : mainMs.at(std::min(mainMs.size() - 1, std::size_t(p * double(mainMs.size()))));
    };
    state.counters["main_ms_p50"] = percentile(0.5);
    state.counters["main_ms_p95"] = percentile(0.95);
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MergedSave)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State &state)
{
    benchRecords();
    for (auto _ : state) {
        auto bytes = StoreFile::encode(benchRecords(), StoreFile::Style::prettySorted);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // As the application's start sets it up.
    Memory::configureAllocator();
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--load-once") == 0) {
        return loadOnce(QString::fromLocal8Bit(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
