// memory_per_person N [--records-every K] [--photo-every P] [--glibc-defaults] [--arena-max A]:
// what each person of an address book of N costs in memory once Pallo has loaded them, stage by
// stage, through the in-memory environment (no display, no address-book service):
//
//   address book  the people as the address-book gateway keeps them (what EDS's cards become),
//                 every P-th (default 10) with a distinct 192×192 JPEG thumbnail
//   records       the records file of every K-th person (default 2: 5,000 records at 10,000),
//                 loaded by a store of its own (then freed)
//   profiles      the sync engine started: the records loaded and joined into the profile list
//   search        the search view model reloaded, its index built
//   after edit    one record edited and the list re-joined and reloaded, the edit saved: the
//                 steady state
//
// Then what a save of the records file holds while it writes (the encoded file in the room
// reserved for it), reserved as the store does (from the size of the file it last read or wrote)
// and as for records of a full timeline.
//
// For each stage: the heap bytes in use (malloc's own count, mallinfo2) and the resident memory,
// as growth over the start divided by N, and the freed memory malloc holds on to. Run one N per
// process (scripts/measure-memory runs the usual sizes one after the other):
//   build/release/bench/memory_per_person 10000
//
// malloc is set up as the application's start sets it (Memory::configureAllocator), unless
// --glibc-defaults is given; --arena-max A sets the number of arenas on top of that.

#include "Pallo/Search/SearchViewModel.h"
#include "Pallo/Shell/AppEnvironment.h"
#include "PalloCore/Common/Memory.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "SampleSearchPeople.h"
#include "SyncWait.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Sample {
    size_t heapInUse = 0; // allocated and not freed, in the arenas and in mmapped blocks
    size_t mapped = 0;    // of which in blocks of their own mapping
    size_t heapHeld = 0;  // freed, but kept by malloc
    size_t rss = 0;
};

size_t statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return size_t(line.mid(prefix.size()).trimmed().split(' ').value(0).toULongLong()) * 1024;
        }
    }
    return 0;
}

Sample sample()
{
    const struct mallinfo2 info = mallinfo2();
    return {info.uordblks + info.hblkhd, info.hblkhd, info.fordblks, statusField("VmRSS")};
}

// The stage's growth over `base`, per person.
void report(const char *stage, const Sample &base, const Sample &now, int people)
{
    const auto perPerson = [people](size_t after, size_t before) {
        return people > 0 ? (double(after) - double(before)) / people : 0.0;
    };
    std::printf("%-14s heap %6.0f B/person  rss %6.0f B/person  held free %6.1f MB  mapped %6.1f MB  rss %6.1f MB\n",
                stage, perPerson(now.heapInUse, base.heapInUse), perPerson(now.rss, base.rss),
                double(now.heapHeld) / 1048576.0, double(now.mapped) / 1048576.0, double(now.rss) / 1048576.0);
}

// A distinct thumbnail for person n, as the gateway makes them: 192×192, JPEG at 85.
QByteArray thumbnail(int n)
{
    QImage image(192, 192, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 192, 192);
    gradient.setColorAt(0, QColor::fromHsv((n * 37) % 360, 160, 200));
    gradient.setColorAt(1, QColor::fromHsv((n * 91) % 360, 120, 90));
    painter.fillRect(image.rect(), gradient);
    painter.drawEllipse(QPoint(96, 80), 40 + n % 13, 48);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

int argument(const QStringList &arguments, const QString &name, int fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList raw = [argc, argv] {
        QStringList list;
        for (int i = 0; i < argc; ++i) {
            list.append(QString::fromLocal8Bit(argv[i]));
        }
        return list;
    }();
    // As the application's start sets it, unless told otherwise.
    if (!raw.contains(QStringLiteral("--glibc-defaults"))) {
        Memory::configureAllocator();
    }
    const int arenaMax = argument(raw, QStringLiteral("--arena-max"), 0);
    if (arenaMax > 0) {
        mallopt(M_ARENA_MAX, arenaMax);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool ok = false;
    const int count = raw.value(1).toInt(&ok);
    const int recordsEvery = argument(raw, QStringLiteral("--records-every"), 2);
    const int photoEvery = argument(raw, QStringLiteral("--photo-every"), 10);
    if (!ok || count < 1 || recordsEvery < 0 || photoEvery < 0) {
        std::fputs("usage: memory_per_person N [--records-every K] [--photo-every P] [--glibc-defaults] [--arena-max A]\n", stderr);
        return 64;
    }

    // What every environment costs once, whatever its size, is paid before the start is taken.
    {
        QList<Person> few;
        for (const Profile &profile : sampleSearchPeople(50, 1)) {
            few.append(profile.person);
        }
        auto warm = AppEnvironment::makeInMemory(QStringLiteral("warm"), few);
        syncWait(warm->sync().start());
        warm->search().reload();
        syncWait(warm->search().performSearch(QStringLiteral("zz")));
    }
    QTemporaryDir directory;
    malloc_trim(0);
    const Sample start = sample();

    QList<Person> people;
    {
        QList<Profile> made = sampleSearchPeople(count);
        RecordCodec::RecordMap records;
        people.reserve(made.size());
        for (qsizetype i = 0; i < made.size(); ++i) {
            Person person = made.at(i).person;
            if (photoEvery > 0 && i % photoEvery == 0) {
                person.thumbnail = thumbnail(int(i));
            }
            people.append(std::move(person));
            if (recordsEvery > 0 && i % recordsEvery == 0) {
                records.insert(made.at(i).person->id, made.at(i).record);
            }
        }
        QFile file(QDir(directory.path()).filePath(QString::fromLatin1(PalloStore::fileName)));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(StoreFile::encode(records, StoreFile::Style::compact)) < 0) {
            std::fputs("memory_per_person: cannot write the records file\n", stderr);
            return 1;
        }
    }
    malloc_trim(0);
    const Sample addressBook = sample();
    std::printf("%d people, a record for every %d-th, a thumbnail for every %d-th; arena max %d\n", count,
                recordsEvery, photoEvery, arenaMax);
    std::printf("sizeof: Profile %zu, Person %zu, PalloRecord %zu\n", sizeof(Profile), sizeof(Person),
                sizeof(PalloRecord));
    report("address book", start, addressBook, count);

    {
        PalloStore store(directory.path());
        const PalloStore::Records loaded = syncWait(store.load());
        report("records", addressBook, sample(), count);
    }
    malloc_trim(0);

    EnvironmentParts parts;
    parts.name = QStringLiteral("memory");
    parts.directory = directory.path();
    auto env = AppEnvironment::makeInMemory(std::move(parts), people);
    syncWait(env->sync().start());
    const Sample profiles = sample();
    report("profiles", addressBook, profiles, count);

    env->search().reload();
    syncWait(env->search().performSearch(QStringLiteral("zz")));
    const Sample search = sample();
    report("search", profiles, search, count);

    const QString edited = env->sync().profiles().at(env->sync().profiles().size() / 2).id();
    syncWait(env->sync().updateRecord(edited, [](PalloRecord &record) { record.about = QStringLiteral("edited"); }));
    syncWait(env->sync().refresh());
    // The edit's save, a quarter second later on the store's worker: while it writes, it holds
    // the encoded file.
    PalloStore &store = env->store();
    while (store.hasUnsavedChanges()) {
        QEventLoop saved;
        QObject::connect(&store, &PalloStore::writeFinished, &saved, &QEventLoop::quit);
        saved.exec();
    }
    // Whatever the edit replaced is freed on the workers: the engine's, the index builds' (an
    // index superseded while it was built ends first) and the search's (behind the ranking
    // queued after it).
    env->sync().joiningPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    syncWait(env->search().performSearch(QStringLiteral("zy")));
    const Sample edit = sample();
    report("after edit", search, edit, count);
    report("total", start, edit, count);
    // Once more, after one more search and the workers done: what a moment later holds.
    syncWait(env->search().performSearch(QStringLiteral("zx")));
    QThreadPool::globalInstance()->waitForDone();
    env->sync().joiningPool().waitForDone();
    QCoreApplication::processEvents();
    report("total, later", start, sample(), count);
    QElapsedTimer trimming;
    trimming.start();
    Memory::returnFreed();
    const double trimMs = double(trimming.nsecsElapsed()) / 1e6;
    report("total, trimmed", start, sample(), count);
    std::printf("returning the freed memory took %.2f ms\n", trimMs);

    const QFileInfo file(QDir(directory.path()).filePath(QString::fromLatin1(PalloStore::fileName)));
    const auto heldBySave = [&](qsizetype reserved) {
        const size_t before = sample().heapInUse;
        const QByteArray bytes =
            StoreFile::encode(store.all(), StoreFile::Style::compact, StoreFile::UnreadableRecords(), reserved);
        return (double(sample().heapInUse) - double(before)) / 1048576.0;
    };
    std::printf("a save of the %.1f MB records file holds %.1f MB reserved from its size, %.1f MB for full "
                "timelines\n",
                double(file.size()) / 1048576.0, heldBySave(StoreFile::rewriteRoom(file.size())), heldBySave(0));
    return 0;
}
