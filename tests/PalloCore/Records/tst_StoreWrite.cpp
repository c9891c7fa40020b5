// One save of the records file, without a store around it: what it writes, what it merges, and
// what it knows of the file afterwards.

#include "PalloCore/Common/StoreError.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreWrite.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);

StoreWrite::Records recordsAbout(const QStringList &ids)
{
    StoreWrite::Records records;
    for (const QString &id : ids) {
        PalloRecord record(kNow);
        record.about = id;
        records.insert(id, record);
    }
    return records;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A data folder with its records file, and the saves made into it, counted; failing while
// `failing` is set.
struct Folder {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("pallo-store.json")); }
    std::shared_ptr<int> saves = std::make_shared<int>(0);
    std::shared_ptr<bool> failing = std::make_shared<bool>(false);

    StoreWrite::Input input(const StoreWrite::Records &records, const StoreWrite::Records &seen,
                            bool whenNeeded = false) const
    {
        StoreWrite::Input input{records, seen, {}, {}, dir.path(), SyncedFile(path(), StoreFile::syncedKind()),
                                kNow, {}, 0, {}, {}, whenNeeded};
        input.write = [saves = saves, failing = failing](const QString &path, const QByteArray &bytes) {
            if (path.endsWith(QLatin1String("pallo-store.json"))) {
                ++*saves;
                if (*failing) {
                    throw StoreError(QStringLiteral("No space left on device"));
                }
            }
            return StoreFile::write(path, bytes);
        };
        return input;
    }
    // Another computer's save of `records`, made from what this one wrote last.
    void otherComputerSaves(const StoreWrite::Records &records, const StoreWrite::Disk &disk) const
    {
        QStringList lineage = disk.history.lineage();
        lineage.prepend(QStringLiteral("their-write"));
        StoreFile::write(path(), StoreFile::encode(records, StoreFile::Style::compact, {}, 0, lineage));
    }
    StoreFile::Contents onDisk() const { return StoreFile::decodeContents(readFile(path())); }
};

} // namespace

class TestStoreWrite : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A save writes the records, and a look at a file that holds them all writes nothing however
    // often it is made; a change made here is written.
    void aLookAtTheStoresOwnFileWritesNothing()
    {
        Folder folder;
        StoreWrite::Disk disk;
        const StoreWrite::Records first = recordsAbout({QStringLiteral("ada")});
        StoreWrite::Outcome outcome = StoreWrite::run(folder.input(first, {}), disk);
        QVERIFY(!outcome.leftAsItIs);
        QCOMPARE(*folder.saves, 1);
        QCOMPARE(folder.onDisk().records, first);
        QCOMPARE(disk.base, first);
        QCOMPARE(disk.stamp, PrivateFiles::stamp(folder.path()));

        for (int i = 0; i < 3; ++i) {
            outcome = StoreWrite::run(folder.input(first, first, true), disk);
            QVERIFY(outcome.leftAsItIs);
        }
        QCOMPARE(*folder.saves, 1);

        const StoreWrite::Records second = recordsAbout({QStringLiteral("ada"), QStringLiteral("grace")});
        outcome = StoreWrite::run(folder.input(second, first, true), disk);
        QVERIFY(!outcome.leftAsItIs);
        QCOMPARE(*folder.saves, 2);
        QCOMPARE(folder.onDisk().records, second);
    }

    // Another computer's save since: merged with what was changed here on the state it was made
    // from, and the file written descends from both.
    void anotherWritersFileIsMergedOnWhatItWasMadeFrom()
    {
        Folder folder;
        StoreWrite::Disk disk;
        const StoreWrite::Records first = recordsAbout({QStringLiteral("ada"), QStringLiteral("old")});
        StoreWrite::run(folder.input(first, {}), disk);
        const QString ourWrite = disk.lastWrite;
        folder.otherComputerSaves(recordsAbout({QStringLiteral("ada"), QStringLiteral("old"), QStringLiteral("theirs")}),
                                  disk);

        // Here: "old" removed, "ours" added.
        const StoreWrite::Outcome outcome =
            StoreWrite::run(folder.input(recordsAbout({QStringLiteral("ada"), QStringLiteral("ours")}), first), disk);
        QVERIFY(outcome.merged);
        QCOMPARE(outcome.conflicts, 0);
        const StoreFile::Contents written = folder.onDisk();
        QCOMPARE(written.records.keys(),
                 (QStringList{QStringLiteral("ada"), QStringLiteral("ours"), QStringLiteral("theirs")}));
        QCOMPARE(outcome.written, written.records);
        QCOMPARE(written.lineage.mid(1, 2), (QStringList{QStringLiteral("their-write"), ourWrite}));
        QCOMPARE(outcome.changed, QStringList{QStringLiteral("theirs")});
    }

    // A save that fails leaves what is known of the file as it was: the next one merges the other
    // writer's file again, on the same base, and nothing of either side is lost.
    void aFailedSaveLeavesTheDiskAsItWas()
    {
        Folder folder;
        StoreWrite::Disk disk;
        const StoreWrite::Records first = recordsAbout({QStringLiteral("ada")});
        StoreWrite::run(folder.input(first, {}), disk);
        folder.otherComputerSaves(recordsAbout({QStringLiteral("ada"), QStringLiteral("theirs")}), disk);
        const StoreWrite::Disk before = disk;

        *folder.failing = true;
        const StoreWrite::Records ours = recordsAbout({QStringLiteral("ada"), QStringLiteral("ours")});
        QVERIFY_THROWS_EXCEPTION(StoreError, StoreWrite::run(folder.input(ours, first), disk));
        QCOMPARE(disk.base, before.base);
        QCOMPARE(disk.stamp, before.stamp);
        QCOMPARE(disk.lastWrite, before.lastWrite);
        QCOMPARE(disk.history.lineage(), before.history.lineage());

        *folder.failing = false;
        const StoreWrite::Outcome outcome = StoreWrite::run(folder.input(ours, first), disk);
        QVERIFY(outcome.merged);
        QCOMPARE(folder.onDisk().records.keys(),
                 (QStringList{QStringLiteral("ada"), QStringLiteral("ours"), QStringLiteral("theirs")}));
        QCOMPARE(*folder.saves, 3);
    }

    // A link to a folder that isn't there: nothing written, the link kept, the failure says what
    // is missing.
    void aFileAwayIsNeverWritten()
    {
        Folder folder;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("Sync/pallo-store.json"));
        QVERIFY(QFile::link(target, folder.path()));
        StoreWrite::Disk disk;
        try {
            StoreWrite::run(folder.input(recordsAbout({QStringLiteral("ada")}), {}), disk);
            QFAIL("written while away");
        } catch (const StoreError &error) {
            QVERIFY(error.isLinkTargetMissing());
        }
        QCOMPARE(*folder.saves, 0);
        QVERIFY(QFileInfo(folder.path()).isSymLink());
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_GUILESS_MAIN(TestStoreWrite)
#include "tst_StoreWrite.moc"
