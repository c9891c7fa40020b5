// keystroke_rows [ROUNDS] [PEOPLE] [WAY]: what a keystroke in the search costs the screen's thread, per
// way of handing the list its rows. A name is typed key by key (and a second one after it) over
// PEOPLE sample people (default 10,000), ROUNDS times (default 20), in the root view drawn by the
// software renderer, as the panel draws it. Three ways, each over its own environment and window
// in this one process, interleaved key by key in a rotating order so that the machine's load falls
// on all three alike:
//   reset     the list is reset with each key (every delegate made or reused and every binding
//             run again), as before the rows were applied in place;
//   allRoles  the rows applied in place, a kept row that changed announcing every role;
//   inPlace   the rows applied in place, a kept row announcing only the roles that changed (what
//             the application does).
// For each key: `applied`, from the query to its rows in the list's model (the search's ranking
// included, its 40 ms pause not); `painted`, from the query to the frame drawn with them; `cpu`,
// the process's CPU time (user and system, all threads) over the same span.
//
// Prints per way the median and p95 of each, in ms, and on standard error each key's figures (for
// pooling several runs). With WAY (one of the names above), only that way runs: for a profiler,
// and for the application's way alone, without the other windows' work between its keys.

#include "Pallo/Search/SearchRowsModel.h"
#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"

#include "SampleSearchPeople.h"
#include "SyncWait.h"

#include <QAbstractListModel>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIdentityProxyModel>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <QtQml/QQmlExtensionPlugin>

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(PalloPlugin)

namespace {

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The search's rows as one reset per key: the first change of a key begins a reset, and settle()
// ends it once the key's rows are all in. Changes between keys pass as they are.
class ResetEachKey : public QAbstractListModel {
public:
    explicit ResetEachKey(QAbstractItemModel &source) : m_source(source)
    {
        const auto begin = [this] {
            if (!m_resetting) {
                m_resetting = true;
                beginResetModel();
            }
        };
        connect(&source, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
        connect(&source, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
        connect(&source, &QAbstractItemModel::rowsAboutToBeMoved, this, begin);
        connect(&source, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        connect(&source, &QAbstractItemModel::dataChanged, this,
                [this, begin](const QModelIndex &first, const QModelIndex &last, const QList<int> &roles) {
                    if (m_keying) {
                        begin();
                    } else if (!m_resetting) {
                        Q_EMIT dataChanged(index(first.row()), index(last.row()), roles);
                    }
                });
    }

    // A key's rows are coming (changes are part of its reset) or are in.
    void keying() { m_keying = true; }
    void settle()
    {
        m_keying = false;
        if (m_resetting) {
            m_resetting = false;
            endResetModel();
        }
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_source.rowCount();
    }
    QVariant data(const QModelIndex &at, int role) const override
    {
        return m_source.index(at.row(), 0).data(role);
    }
    QHash<int, QByteArray> roleNames() const override { return m_source.roleNames(); }

private:
    QAbstractItemModel &m_source;
    bool m_resetting = false;
    bool m_keying = false;
};

// The search's rows with every change of a row announced for all its roles.
class AllRoles : public QIdentityProxyModel {
public:
    explicit AllRoles(QAbstractItemModel &source)
    {
        setSourceModel(&source);
        disconnect(&source, &QAbstractItemModel::dataChanged, this, nullptr);
        connect(&source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &first, const QModelIndex &last) {
                    Q_EMIT dataChanged(mapFromSource(first), mapFromSource(last), {});
                });
    }
};

enum Way { reset, allRoles, inPlace, wayCount };
const std::array<const char *, wayCount> kWayNames{"reset", "allRoles", "inPlace"};

struct Samples {
    std::vector<double> applied;
    std::vector<double> painted;
    std::vector<double> cpu;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values.at(at);
}

// One way: an environment, its window with the search screen, and the list's model.
struct Screen {
    std::unique_ptr<AppEnvironment> env;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<ResetEachKey> resetting;
    std::unique_ptr<QIdentityProxyModel> proxy;
};

bool open(Screen &screen, Way way, int people)
{
    QList<Person> persons;
    for (const Profile &profile : sampleSearchPeople(people)) {
        persons.append(profile.person);
    }
    screen.env = AppEnvironment::makeInMemory(QStringLiteral("keystroke-%1").arg(way), persons);
    syncWait(screen.env->start());
    for (int i = 0; i < 5; ++i) {
        screen.env->starred().toggle(persons.at(i * 37).id);
        screen.env->recents().record(persons.at(i * 53).id);
    }
    screen.env->search().reload();
    screen.engine = std::make_unique<QQmlEngine>();
    screen.view = std::make_unique<QQuickView>(screen.engine.get(), nullptr);
    QQuickView &view = *screen.view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("env"), QVariant::fromValue(screen.env.get())}});
    view.resize(640, 480);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Pallo/RootView.qml")));
    view.show();
    const QDeadlineTimer deadline(10000);
    while (!view.isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    auto *list = view.rootObject() ? view.rootObject()->findChild<QQuickItem *>(QStringLiteral("resultList")) : nullptr;
    if (!view.isExposed() || !list) {
        return false;
    }
    SearchRowsModel &rows = *screen.env->search().rowsModel();
    QAbstractItemModel *model = nullptr;
    switch (way) {
    case reset:
        screen.resetting = std::make_unique<ResetEachKey>(rows);
        model = screen.resetting.get();
        break;
    case allRoles:
        screen.proxy = std::make_unique<AllRoles>(rows);
        model = screen.proxy.get();
        break;
    default:
        // The same pass through a proxy as the others, nothing changed on the way.
        screen.proxy = std::make_unique<QIdentityProxyModel>();
        screen.proxy->setSourceModel(&rows);
        model = screen.proxy.get();
        break;
    }
    list->setProperty("model", QVariant::fromValue<QObject *>(model));
    // A first list and frame: fonts, glyphs and the delegates' pool made.
    syncWait(screen.env->search().performSearch(QStringLiteral("a")));
    if (screen.resetting) {
        screen.resetting->settle();
    }
    view.grabWindow();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int people = argc > 2 ? std::max(100, atoi(argv[2])) : 10000;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const auto runs = [&](int way) { return only.isEmpty() || only == QLatin1String(kWayNames.at(way)); };

    std::array<Screen, wayCount> screens;
    for (int way = 0; way < wayCount; ++way) {
        if (runs(way) && !open(screens.at(way), Way(way), people)) {
            std::fprintf(stderr, "keystroke_rows: the window of %s did not come up\n", kWayNames.at(way));
            return 1;
        }
    }

    const QStringList keys{"m", "ma", "mar", "mari", "maria", "s", "sm", "smi", "smit", "smith",
                           "j", "jo", "jos", "jose", "w", "wa", "wat", "wats", "watso", "watson"};
    std::array<Samples, wayCount> samples;
    int turn = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &query : keys) {
            for (int k = 0; k < wayCount; ++k) {
                const int way = (turn + k) % wayCount;
                if (!runs(way)) {
                    continue;
                }
                Screen &screen = screens.at(way);
                QElapsedTimer wall;
                const double cpuBefore = cpuMs();
                wall.start();
                if (screen.resetting) {
                    screen.resetting->keying();
                }
                syncWait(screen.env->search().performSearch(query));
                if (screen.resetting) {
                    screen.resetting->settle();
                }
                const double applied = double(wall.nsecsElapsed()) / 1e6;
                (void)screen.view->grabWindow();
                samples.at(way).applied.push_back(applied);
                samples.at(way).painted.push_back(double(wall.nsecsElapsed()) / 1e6);
                samples.at(way).cpu.push_back(cpuMs() - cpuBefore);
                std::fprintf(stderr, "%s %s applied %.2f painted %.2f cpu %.2f\n", kWayNames.at(way),
                             qPrintable(query), applied, samples.at(way).painted.back(), samples.at(way).cpu.back());
            }
            ++turn;
        }
    }

    std::printf("%d keys per way, %d people; ms, median / p95\n", rounds * int(keys.size()), people);
    std::printf("%-10s %18s %18s %18s\n", "way", "applied", "painted", "cpu");
    for (int way = 0; way < wayCount; ++way) {
        if (!runs(way)) {
            continue;
        }
        const Samples &s = samples.at(way);
        std::printf("%-10s %8.1f / %7.1f %8.1f / %7.1f %8.1f / %7.1f\n", kWayNames.at(way), percentile(s.applied, 0.5),
                    percentile(s.applied, 0.95), percentile(s.painted, 0.5), percentile(s.painted, 0.95),
                    percentile(s.cpu, 0.5), percentile(s.cpu, 0.95));
    }
    return 0;
}
