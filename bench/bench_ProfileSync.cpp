#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "SamplePeople.h"
#include "SampleRecords.h"
#include "SyncWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// One refresh pass of the sync engine over 10,000 people, each with a record: fetch from the
// in-memory address book, join with the records, sort by name, compare with the current list and,
// when it differs, publish.
namespace {

constexpr int kPeople = 10000;

struct Setup {
    QTemporaryDir dir;
    std::shared_ptr<InMemoryContactRepository> contacts;
    std::shared_ptr<PalloStore> store;
    std::unique_ptr<ProfileSyncEngine> engine;
    QList<Person> people = samplePeople(kPeople);

    Setup()
    {
        QFile file(QDir(dir.path()).filePath(QString::fromLatin1(PalloStore::fileName)));
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot write the sample records file");
        }
        file.write(StoreFile::encode(sampleRecords(kPeople, 5), StoreFile::Style::compact));
        file.close();
        PalloStoreOptions options;
        options.writeDelay = std::chrono::hours(1);
        contacts = std::make_shared<InMemoryContactRepository>(people);
        store = std::make_shared<PalloStore>(dir.path(), options);
        engine = std::make_unique<ProfileSyncEngine>(
            contacts, store,
            std::make_shared<PhotoStore>(QDir(dir.path()).filePath(QStringLiteral("Photos"))));
        syncWait(engine->start());
        engine->stop();
    }
};

// Made on first use, destroyed before the application object.
std::unique_ptr<Setup> g_setup;

Setup &setup()
{
    if (!g_setup) {
        g_setup = std::make_unique<Setup>();
    }
    return *g_setup;
}

// Nothing changed: the new list is built, sorted and compared in full, and not published.
void BM_RefreshPassUnchanged(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        syncWait(s.engine->refresh());
    }
    state.counters["published"] = double(s.engine->publishCount());
    state.counters["profiles"] = double(s.engine->profiles().size());
}
BENCHMARK(BM_RefreshPassUnchanged)->Unit(benchmark::kMillisecond);

// One contact renamed per pass: the list differs and is published.
void BM_RefreshPassPublishing(benchmark::State &state)
{
    Setup &s = setup();
    QList<Person> people = s.people;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        people[kPeople / 2].givenName = QStringLiteral("Renamed %1").arg(++round);
        s.contacts->setPeople(people);
        state.ResumeTiming();
        syncWait(s.engine->refresh());
    }
    state.counters["published"] = double(s.engine->publishCount());
}
BENCHMARK(BM_RefreshPassPublishing)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup.reset();
    return 0;
}
