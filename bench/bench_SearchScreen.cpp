// The search screen per keystroke over 10,000 people: from the query text to the installed list
// of row items (parsing, ranking, sections, row items; the debounce aside), and the screen with a
// full page of rows and avatars drawn by the software renderer. Goals: rows in under 4 ms
// (median), a frame in under 16 ms.
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "SampleSearchPeople.h"
#include "SyncWait.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QDeadlineTimer>

#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

AppEnvironment &environment()
{
    static std::unique_ptr<AppEnvironment> env = [] {
        QList<Person> people;
        for (const Profile &profile : sampleSearchPeople(10000)) {
            people.append(profile.person);
        }
        auto made = AppEnvironment::makeInMemory(QStringLiteral("bench"), people);
        syncWait(made->sync().start());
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

void drawFullPage(benchmark::State &state)
{
    AppEnvironment &env = environment();
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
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
        state.SkipWithError("the window was not exposed");
        return;
    }
    syncWait(env.search().performSearch(QStringLiteral("a")));
    view.grabWindow(); // the first frame loads fonts and glyphs
    qsizetype i = 0;
    for (auto _ : state) {
        // A new list each time, as typing gives.
        syncWait(env.search().performSearch(i++ % 2 ? QStringLiteral("ma") : QStringLiteral("sa")));
        benchmark::DoNotOptimize(view.grabWindow());
    }
}
BENCHMARK(drawFullPage)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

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
