// search_while_loading [CARDS] [PAGE_MS]: the first load of a big address book with the search
// screen's model following it and keys typed meanwhile, through the in-memory environment (no
// display, no address-book service): CARDS people (default 50,000, sample people) handed over in
// pages of 1,000 with PAGE_MS (default 100) before each, as the system address book hands them.
//
// While the pages come, a name is typed one key at a time and taken back with BackSpace, each key
// once the one before was answered (its result applied) and 100 ms after it; for each key, how
// long its answer came after the 40 ms search pause. Once most people are listed, the last
// person's unusual name is typed and left: a fuzzy match of it was among the first cards, the
// exact one is the last card. Then the program waits until it is idle (its CPU time grew less
// than 5 % of the wall time over half a second).
//
// Prints one line: the keys and their waits beyond the pause (median, p95, max, in ms), the wall
// time until every card was listed and the search idle, the CPU time (user and system, all
// threads) until idle, the peak resident memory (VmHWM), and whether the exact match ended up
// selected (what Enter opens); on standard error, each key's wait. For the heap's peak, run it
// under heaptrack:
//   heaptrack -o /tmp/load build/release/bench/search_while_loading 50000
//   heaptrack_print /tmp/load.zst | grep 'peak heap'

#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Memory.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "SampleSearchPeople.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[size_t(std::min<double>(double(values.size() - 1), p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    Memory::configureAllocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int cards = arguments.size() > 1 ? arguments.at(1).toInt() : 50000;
    const int pageMs = arguments.size() > 2 ? arguments.at(2).toInt() : 100;
    if (cards < 100 || pageMs < 0) {
        std::fputs("usage: search_while_loading [CARDS] [PAGE_MS]\n", stderr);
        return 64;
    }

    QList<Person> people;
    for (const Profile &profile : sampleSearchPeople(cards)) {
        people.append(profile.person);
    }
    // The name typed last: a fuzzy match among the first cards, the exact one the last card.
    people[10].givenName = QStringLiteral("Given");
    people[10].familyName = QStringLiteral("Quorvash");
    people.last().givenName = QStringLiteral("Given");
    people.last().familyName = QStringLiteral("Quorvath");
    const QString exactID = people.last().id;
    auto contacts = std::make_shared<InMemoryContactRepository>(people);
    contacts->setPageSize(1000);
    contacts->setFetchDelay(std::chrono::milliseconds(pageMs));
    people.clear();
    EnvironmentParts parts;
    parts.name = QStringLiteral("searchWhileLoading");
    parts.contacts = contacts;
    std::unique_ptr<AppEnvironment> env = AppEnvironment::makeInMemory(std::move(parts));
    SearchViewModel &search = env->search();
    search.reload();

    const std::chrono::milliseconds pause = SearchViewModel::defaultDebounce;
    const QStringList keys = [] {
        QStringList texts;
        const QString name = QStringLiteral("maria garcia");
        for (qsizetype i = 1; i <= name.size(); ++i) {
            texts.append(name.left(i));
        }
        for (qsizetype i = name.size() - 1; i >= 0; --i) {
            texts.append(name.left(i));
        }
        return texts;
    }();
    const QString lastQuery = QStringLiteral("Quorvath");

    QElapsedTimer clock;
    std::vector<double> waits;
    qint64 keyAt = -1;
    QString typed;
    qsizetype nextKey = 0;
    bool finalTyping = false;
    qsizetype finalKey = 0;
    qint64 loadedAt = -1;
    QTimer nextKeyTimer;
    nextKeyTimer.setSingleShot(true);

    const auto typeKey = [&] {
        if (finalTyping) {
            if (finalKey >= lastQuery.size()) {
                return;
            }
            typed = lastQuery.left(++finalKey);
        } else {
            typed = keys.at(nextKey++ % keys.size());
        }
        keyAt = clock.elapsed();
        search.setQuery(typed);
    };
    QObject::connect(&nextKeyTimer, &QTimer::timeout, &app, typeKey);
    QObject::connect(&search, &SearchViewModel::applied, &app, [&](const QString &query) {
        if (keyAt < 0 || query != typed) {
            return;
        }
        waits.push_back(double(clock.elapsed() - keyAt) - double(pause.count()));
        keyAt = -1;
        const ProfileSyncEngine &sync = env->sync();
        if (!finalTyping && (sync.hasLoaded() || sync.profiles().size() >= cards * 6 / 10)) {
            finalTyping = true;
        }
        if (!finalTyping || finalKey < lastQuery.size()) {
            nextKeyTimer.start(100);
        }
    });
    QObject::connect(&env->sync(), &ProfileSyncEngine::hasLoadedChanged, &app, [&] { loadedAt = clock.elapsed(); });

    // Idle: the CPU time grew less than 5 % of the wall time over the last half second, after
    // the load and the last key's answer.
    struct Tick {
        qint64 at;
        double cpu;
    };
    std::vector<Tick> ticks;
    double cpuAtIdle = -1;
    qint64 idleAt = -1;
    QTimer idle;
    idle.setInterval(50);
    QObject::connect(&idle, &QTimer::timeout, &app, [&] {
        ticks.push_back({clock.elapsed(), cpuSeconds()});
        if (loadedAt < 0 || keyAt >= 0 || finalKey < lastQuery.size()) {
            return;
        }
        const Tick &now = ticks.back();
        for (auto it = ticks.rbegin(); it != ticks.rend(); ++it) {
            if (now.at - it->at >= 500) {
                if ((now.cpu - it->cpu) * 1000 < 0.05 * double(now.at - it->at)) {
                    cpuAtIdle = it->cpu;
                    idleAt = it->at;
                    app.quit();
                }
                break;
            }
        }
    });
    QTimer::singleShot(std::chrono::seconds(300), &app, &QCoreApplication::quit);

    const double cpuBefore = cpuSeconds();
    clock.start();
    idle.start();
    spawn(env->start(), &app);
    typeKey();
    app.exec();

    const std::optional<QString> selected = search.selectedID();
    const bool exactSelected = selected == std::optional<QString>(exactID) && !search.flat().isEmpty() &&
                               search.flat().first().id == exactID;
    std::printf("cards %d, page every %d ms: %zu keys, wait beyond the pause median %.0f ms, p95 %.0f ms, max %.0f ms; "
                "listed at %.2f s, idle at %.2f s, CPU to idle %.2f s; peak RSS %.1f MB; exact match selected: %s\n",
                cards, pageMs, waits.size(), percentile(waits, 0.5), percentile(waits, 0.95),
                waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()), double(loadedAt) / 1000,
                double(idleAt) / 1000, cpuAtIdle < 0 ? -1.0 : cpuAtIdle - cpuBefore,
                double(peakResidentKiB()) / 1024, exactSelected ? "yes" : "no");
    // Each key's wait on its own line, for pooling the keys of several runs.
    for (const double wait : waits) {
        std::fprintf(stderr, "wait %.1f\n", wait);
    }
    return idleAt < 0 ? 1 : 0;
}
