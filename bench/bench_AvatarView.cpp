/*
 * Times painting a list of 50 avatars into an off-screen image, with and without the figures
 * already cached. Both benchmarks run the same paintList over the same names and differ only in
 * the state of the process-wide FigureCache: one empties it before each frame, the other fills it
 * once before timing starts. The views need a QGuiApplication, so main creates one before any
 * benchmark runs.
 */
#include "Pallo/Views/AvatarView.h"
#include "Pallo/Views/MorphelPainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// A list's worth of people: 50 distinct names.
QStringList listNames()
{
    static const char *const given[] = {"Ada", "Grace", "Zoë", "Björn", "Σοφία", "Kenji", "Fatima", "Liam", "Mei", "Søren"};
    static const char *const family[] = {"Lovelace", "Hopper", "Nakamura", "Müller", "O'Brien"};
    QStringList names;
    for (const char *g : given) {
        for (const char *f : family) {
            names << QString::fromUtf8(g) + u' ' + QString::fromUtf8(f);
        }
    }
    return names;
}

// Paints 50 avatars of 40 px into one list-sized image, as a frame of the search list does.
void paintList(QList<AvatarView *> &avatars, QImage &frame)
{
    QPainter painter(&frame);
    for (AvatarView *avatar : avatars) {
        avatar->paint(&painter);
        // Shifts add up: the 50th avatar starts at 24.5 and ends at 64.5, inside the frame's 80
        // rows. A new painter per call starts again from zero.
        painter.translate(0, 0.5);
    }
}

QList<AvatarView *> makeAvatars(const QStringList &names)
{
    // The views get no parent, so the caller must delete them.
    QList<AvatarView *> avatars;
    for (const QString &name : names) {
        auto *avatar = new AvatarView;
        avatar->setName(name);
        avatar->setWidth(40);
        avatar->setHeight(40);
        avatars << avatar;
    }
    return avatars;
}

} // namespace

// Every figure built and drawn anew (the cache emptied before each frame): the first frame.
static void BM_AvatarListCold(benchmark::State &state)
{
    QList<AvatarView *> avatars = makeAvatars(listNames());
    QImage frame(40, 80, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Emptying the cache is kept out of the measured time.
        state.PauseTiming();
        FigureCache::instance().clear();
        state.ResumeTiming();
        paintList(avatars, frame);
    }
    qDeleteAll(avatars);
    // Seconds per avatar: a 1 ms frame of 50 gives 20 µs.
    state.counters["per_avatar"] = benchmark::Counter(
        double(avatars.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AvatarListCold)->Unit(benchmark::kMillisecond);

// Figures found in the cache: every later frame.
static void BM_AvatarListCached(benchmark::State &state)
{
    QList<AvatarView *> avatars = makeAvatars(listNames());
    QImage frame(40, 80, QImage::Format_ARGB32_Premultiplied);
    // An untimed frame fills the cache, so the first measured one already finds its figures.
    paintList(avatars, frame);
    for (auto _ : state) {
        paintList(avatars, frame);
    }
    qDeleteAll(avatars);
    state.counters["per_avatar"] = benchmark::Counter(
        double(avatars.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AvatarListCached)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin while being
    // constructed; with offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
