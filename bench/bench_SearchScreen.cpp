// The search screen per keystroke over 10,000 people: from the query text to the installed list
// of row items (parsing, ranking, sections, row items; the debounce aside), and the screen with a
// full page of rows and avatars drawn by the software renderer. Goals: rows in under 4 ms
// (median), a frame in under 16 ms. keystrokeToPaintedRows is what a user feels per key: the
// rows installed, the list's delegates made or updated, and the frame drawn.
//
// reloadAfterChange/N: SearchViewModel::reload() on the main thread after the sync engine's list
// changed (one record edited), at 10,000 and 50,000 people; reloadUnchanged/N: the same with
// nothing changed (what each showing of the panel costs). Goal: under 5 ms at 10,000, linear.
// recordEdit/N: an edit of one record with the search reloading after it, all on the main thread.
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "SampleSearchPeople.h"
#include "SyncWait.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QDeadlineTimer>

#include <map>

#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

std::unique_ptr<AppEnvironment> makeEnvironment(int count)
{
    QList<Person> people;
    for (const Profile &profile : sampleSearchPeople(count)) {
        people.append(profile.person);
    }
    auto made = AppEnvironment::makeInMemory(QStringLiteral("bench%1").arg(count), people);
    syncWait(made->start());
    made->search().reload();
    return made;
}

// An environment per size, made on first use.
AppEnvironment &sizedEnvironment(int count)
{
    static std::map<int, std::unique_ptr<AppEnvironment>> made;
    auto &env = made[count];
    if (!env) {
        env = makeEnvironment(count);
        // reload() is called by hand below, not on every change of the engine's list.
        QObject::disconnect(&env->sync(), &ProfileSyncEngine::dataVersionChanged, &env->search(), nullptr);
    }
    return *env;
}

void reloadAfterChange(benchmark::State &state)
{
    AppEnvironment &env = sizedEnvironment(int(state.range(0)));
    SearchViewModel &search = env.search();
    const QString id = env.sync().profiles().at(env.sync().profiles().size() / 2).person->id;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        syncWait(search.performSearch(QStringLiteral("zz"))); // the last index is built
        syncWait(env.sync().updateRecord(id, [n = ++round](PalloRecord &record) {
            record.about = QStringLiteral("edit %1").arg(n);
        }));
        state.ResumeTiming();
        search.reload();
    }
    state.counters["people"] = double(env.sync().profiles().size());
}
BENCHMARK(reloadAfterChange)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(20);

// One record edit on the main thread while the search screen holds the list: the engine's list is
// copied before the edit (it is shared), then the search reloads.
void recordEdit(benchmark::State &state)
{
    AppEnvironment &env = sizedEnvironment(int(state.range(0)));
    SearchViewModel &search = env.search();
    const QString id = env.sync().profiles().at(env.sync().profiles().size() / 3).person->id;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        syncWait(search.performSearch(QStringLiteral("zz"))); // the last index is built
        search.reload();
        state.ResumeTiming();
        syncWait(env.sync().updateRecord(id, [n = ++round](PalloRecord &record) {
            record.about = QStringLiteral("edit %1").arg(n);
        }));
        search.reload();
    }
}
BENCHMARK(recordEdit)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(20);

void reloadUnchanged(benchmark::State &state)
{
    AppEnvironment &env = sizedEnvironment(int(state.range(0)));
    SearchViewModel &search = env.search();
    search.reload();
    for (auto _ : state) {
        search.reload();
        state.PauseTiming();
        syncWait(search.performSearch(QStringLiteral("zz")));
        state.ResumeTiming();
    }
}
BENCHMARK(reloadUnchanged)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(20);

AppEnvironment &environment()
{
    static std::unique_ptr<AppEnvironment> env = [] {
        QList<Person> people;
        for (const Profile &profile : sampleSearchPeople(10000)) {
            people.append(profile.person);
        }
        auto made = AppEnvironment::makeInMemory(QStringLiteral("bench"), people);
        syncWait(made->start());
        for (int i = 0; i < 5; ++i) {
            made->starred().toggle(people.at(i * 37).id);
            made->recents().record(people.at(i * 53).id);
        }
        made->search().reload();
        return made;
    }();
    return *env;
}

const QStringList keystrokes{"m", "ma", "mar", "mari", "maria", "s", "sm", "smi", "smit", "smith"};

void keystrokeToRows(benchmark::State &state)
{
    SearchViewModel &search = environment().search();
    qsizetype i = 0;
    for (auto _ : state) {
        const QString query = keystrokes.at(i++ % keystrokes.size());
        syncWait(search.performSearch(query));
        benchmark::DoNotOptimize(search.flat().size());
    }
}
BENCHMARK(keystrokeToRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The root view over `env` in `view`, shown, with a list drawn once (the first frame loads fonts
// and glyphs); false when the window did not come up.
bool showScreen(QQuickView &view, AppEnvironment &env)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(&env)}});
    view.resize(640, 480);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
    view.show();
    const QDeadlineTimer deadline(5000);
    while (!view.isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!view.isExposed()) {
        return false;
    }
    syncWait(env.search().performSearch(QStringLiteral("a")));
    view.grabWindow();
    return true;
}

void drawFullPage(benchmark::State &state)
{
    AppEnvironment &env = environment();
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
    if (!showScreen(view, env)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    qsizetype i = 0;
    for (auto _ : state) {
        // A new list each time, as typing gives.
        syncWait(env.search().performSearch(i++ % 2 ? QStringLiteral("ma") : QStringLiteral("sa")));
        benchmark::DoNotOptimize(view.grabWindow());
    }
}
BENCHMARK(drawFullPage)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Typing a name key by key: each key's rows installed, then the frame drawn with them.
void keystrokeToPaintedRows(benchmark::State &state)
{
    AppEnvironment &env = environment();
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
    if (!showScreen(view, env)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    qsizetype i = 0;
    for (auto _ : state) {
        syncWait(env.search().performSearch(keystrokes.at(i++ % keystrokes.size())));
        benchmark::DoNotOptimize(view.grabWindow());
    }
}
BENCHMARK(keystrokeToPaintedRows)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
