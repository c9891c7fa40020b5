// Reading an address-book photo file (ContactPhotos::fullImage, what opening a person's page and
// each thumbnail decode of a load do): the file read at its size, not into a buffer of the 20 MB
// photo limit, which the system maps, clears and takes back photo after photo. Counters: the
// page faults per read (minor faults of the process, the cost of memory mapped afresh).
#include "PalloPlatform/Contacts/ContactPhotos.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void readPhotoFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    // A JPEG of noise, `side` pixels square.
    const int side = int(state.range(0));
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", 80)) {
        state.SkipWithError("cannot write the photo file");
        return;
    }
    state.counters["bytes"] = double(file.size());
    file.close();
    const ContactPhotos photos({dir.path()});
    PhotoRef photo;
    photo.kind = PhotoRef::Kind::localFile;
    photo.path = path;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        benchmark::DoNotOptimize(photos.fullImage(photo));
    }
    state.counters["faults/read"] =
        benchmark::Counter(double(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

} // namespace

// A contact photo of 200 pixels square and a large one of 1,000.
BENCHMARK(readPhotoFile)->Arg(200)->Arg(1000);

BENCHMARK_MAIN();
