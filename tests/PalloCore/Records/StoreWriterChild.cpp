// Child process of the kill test: loads the store in the folder given as its argument, then
// rewrites every record with the same round number, over and over, printing each round that
// reached the disk, until it is killed. With "--stop-in-lock" as second argument it instead stops
// between creating the lock file and locking it, says "lock created" and waits to be killed. With
// "--change-when-told" it loads, says "loaded", waits for a line on its input, then changes the
// record "ours" at once (the parent has taken the records file's folder away meanwhile), says
// "changed" and waits to be killed.
#include "PalloCore/Records/PalloStore.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kRecords = 30;

QCoro::Task<void> writeForever(PalloStore *store)
{
    co_await store->load();
    int round = 0;
    for (const PalloRecord &record : store->all()) {
        round = std::max(round, record.about.section(QLatin1Char(' '), 0, 0).toInt());
    }
    // A large file makes the write a good part of each round, so kills land inside it.
    const QString filler = QString(10000, QLatin1Char('x'));
    for (;;) {
        ++round;
        for (int i = 0; i < kRecords; ++i) {
            PalloRecord record(QDateTime::currentDateTimeUtc());
            record.about = QString::number(round) + QLatin1Char(' ') + filler;
            record.tags = {QStringLiteral("circle-%1").arg(i)};
            for (int k = 0; k < 5; ++k) {
                record.insertInteraction(Interaction(
                    QUuid::createUuid(), QDateTime::currentDateTimeUtc(), Interaction::Kind::message,
                    QStringLiteral("Round %1, note %2").arg(round).arg(k), Interaction::Source::user()));
            }
            store->upsert(record, QStringLiteral("contact-%1").arg(i));
        }
        co_await store->flush();
        std::printf("%d\n", round);
        std::fflush(stdout);
    }
}
QCoro::Task<void> changeWhenTold(PalloStore *store)
{
    co_await store->load();
    std::printf("loaded\n");
    std::fflush(stdout);
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, store);
    QObject::connect(input, &QSocketNotifier::activated, store, [store, input] {
        input->setEnabled(false);
        [](PalloStore *store) -> QCoro::Task<void> {
            co_await store->mutate(QStringLiteral("ours"),
                                   [](PalloRecord &record) { record.about = QStringLiteral("typed while away"); });
            std::printf("changed\n");
            std::fflush(stdout);
        }(store);
    });
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 64;
    }
    PalloStore::Options options;
    if (argc > 2 && qstrcmp(argv[2], "--stop-in-lock") == 0) {
        options.afterLockCreated = [] {
            std::printf("lock created\n");
            std::fflush(stdout);
            for (;;) {
                ::pause();
            }
        };
    }
    PalloStore store(QString::fromLocal8Bit(argv[1]), options);
    if (argc > 2 && qstrcmp(argv[2], "--change-when-told") == 0) {
        auto task = changeWhenTold(&store);
        return QCoreApplication::exec();
    }
    auto task = writeForever(&store);
    return QCoreApplication::exec();
}
