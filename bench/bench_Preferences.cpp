// One preference assignment through the live store: a typed JSON file rewritten atomically.
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A settings file holding every setting plus a catalog-sized byte buffer and 15 recent ids.
std::shared_ptr<JsonFileKeyValueStore> filledStore(const QTemporaryDir &dir)
{
    auto store =
        std::make_shared<JsonFileKeyValueStore>(dir.filePath(QStringLiteral("Pallo/preferences.json")));
    // The wrapper shares the store, so settings assigned through it and the direct set() calls
    // below end up in the same object.
    SettingsStore settings(store);
    settings.setCalendarIDs({QStringLiteral("calendar-1"), QStringLiteral("calendar-2")});
    settings.setAiEnabled(true);
    store->set(QByteArray(4096, 'x'), QStringLiteral("pallo.tags.catalog.v1"));
    QStringList recents;
    for (int i = 0; i < 15; ++i) {
        recents.append(QStringLiteral("system-address-book:contact-%1").arg(i));
    }
    store->set(recents, QStringLiteral("pallo.recentContactIDs"));
    return store;
}

void BM_AssignSetting(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = filledStore(dir);
    SettingsStore settings(store);
    // filledStore leaves the setting true, so starting at false makes even the first assignment a
    // change. Flipping it after each pass (false, true, false) means no assignment repeats the
    // value already held.
    bool value = false;
    for (auto _ : state) {
        settings.setAiEnabled(value);
        value = !value;
    }
}
BENCHMARK(BM_AssignSetting)->Unit(benchmark::kMicrosecond);

void BM_OpenStore(benchmark::State &state)
{
    QTemporaryDir dir;
    // The returned pointer is dropped at once, which destroys this store before timing starts; the
    // loop then opens the file through new objects.
    filledStore(dir);
    for (auto _ : state) {
        JsonFileKeyValueStore store(dir.filePath(QStringLiteral("Pallo/preferences.json")));
        // The empty deleter lets a stack object pass as a shared pointer. It holds because
        // settings is declared after store and so is destroyed first.
        SettingsStore settings(std::shared_ptr<KeyValueStore>(&store, [](KeyValueStore *) {}));
        benchmark::DoNotOptimize(settings.aiEnabled());
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
