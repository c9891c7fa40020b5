#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"

#include "SampleRecords.h"
#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC);

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

int posixMode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

PalloRecord sampleRecord(const QString &about)
{
    PalloRecord record(kNow);
    record.about = about;
    record.tags = {QStringLiteral("work")};
    record.messageHandle = QStringLiteral("+15550100");
    record.insertInteraction(Interaction(QUuid::createUuid(), kNow.addDays(-2), Interaction::Kind::call,
                                         QStringLiteral("Caught up"), Interaction::Source::user()));
    return record;
}

// A file writer that fails for paths a test names, and otherwise writes like the real one.
struct FailingWriter {
    std::shared_ptr<std::atomic<int>> failuresLeft = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QString> failPathSuffix = std::make_shared<QString>();

    std::function<void(const QString &, const QByteArray &)> writer() const
    {
        return [failuresLeft = failuresLeft, suffix = failPathSuffix](const QString &path,
                                                                      const QByteArray &bytes) {
            if (!suffix->isEmpty() && path.endsWith(*suffix) && failuresLeft->load() > 0) {
                --*failuresLeft;
                throw StoreError(QStringLiteral("disk full"));
            }
            QFile file(path + QStringLiteral(".tmp"));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                throw StoreError(QStringLiteral("cannot write"));
            }
            file.close();
            QFile::remove(path);
            QFile::rename(path + QStringLiteral(".tmp"), path);
        };
    }
};

PalloStore::Options fastOptions()
{
    PalloStore::Options options;
    options.writeDelay = 30ms;
    options.firstRetry = 20ms;
    options.maxRetry = 80ms;
    options.now = [] { return kNow; };
    return options;
}

} // namespace

class TestPalloStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadCreatesAPrivateFolderAndWritesNothing()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("a/b/Pallo"));
        PalloStore store(folder, fastOptions());
        QVERIFY(syncWait(store.load()).isEmpty());
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(posixMode(folder), 0700);
        QVERIFY(!QFileInfo::exists(store.storePath()));
        QCOMPARE(store.writeCount(), 0);
    }

    void aBurstOfChangesGivesOneWriteWithPrivateMode()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        QSignalSpy writes(&store, &PalloStore::writeFinished);
        store.upsert(sampleRecord(QStringLiteral("one")), QStringLiteral("a"));
        store.upsert(sampleRecord(QStringLiteral("two")), QStringLiteral("b"));
        store.upsert(sampleRecord(QStringLiteral("three")), QStringLiteral("a"));
        QVERIFY(store.hasPendingWrite());
        QVERIFY(writes.wait(5000));
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().first().toBool(), true);
        QCOMPARE(store.writeCount(), 1);
        QVERIFY(!store.hasPendingWrite());
        QVERIFY(!store.hasUnsavedChanges());
        QCOMPARE(posixMode(store.storePath()), 0600);

        const auto onDisk = StoreFile::decode(readFile(store.storePath()));
        QCOMPARE(onDisk.size(), 2);
        QCOMPARE(onDisk.value(QStringLiteral("a")).about, QStringLiteral("three"));
        QCOMPARE(onDisk.value(QStringLiteral("a")).updatedAt, kNow);
    }

    void mutateWritesAtOnceAndCancelsThePendingWrite()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        store.upsert(sampleRecord(QStringLiteral("pending")), QStringLiteral("a"));
        QVERIFY(store.hasPendingWrite());
        const PalloRecord stored = syncWait(store.mutate(
            QStringLiteral("new"), [](PalloRecord &record) { record.about = QStringLiteral("fresh"); }));
        QCOMPARE(stored.about, QStringLiteral("fresh"));
        QCOMPARE(stored.updatedAt, kNow);
        QCOMPARE(store.writeCount(), 1);
        QVERIFY(!store.hasPendingWrite());
        const auto onDisk = StoreFile::decode(readFile(store.storePath()));
        QCOMPARE(onDisk.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("new")}));
    }

    void aFailedMutateRollsBack()
    {
        QTemporaryDir root;
        FailingWriter failing;
        auto options = fastOptions();
        options.writeFile = failing.writer();
        PalloStore store(root.path(), options);
        syncWait(store.load());
        syncWait(
            store.mutate(QStringLiteral("kept"), [](PalloRecord &r) { r.about = QStringLiteral("before"); }));

        *failing.failPathSuffix = QString::fromLatin1(PalloStore::fileName);
        *failing.failuresLeft = 2;
        QVERIFY_THROWS_EXCEPTION(
            StoreError, syncWait(store.mutate(QStringLiteral("kept"),
                                              [](PalloRecord &r) { r.about = QStringLiteral("after"); })));
        QCOMPARE(store.record(QStringLiteral("kept"))->about, QStringLiteral("before"));
        QVERIFY_THROWS_EXCEPTION(
            StoreError, syncWait(store.mutate(QStringLiteral("absent"),
                                              [](PalloRecord &r) { r.about = QStringLiteral("x"); })));
        QVERIFY(!store.record(QStringLiteral("absent")));
        QCOMPARE(store.lastWriteError(), std::optional<QString>(QStringLiteral("disk full")));
        QCOMPARE(store.writeCount(), 1);
    }

    void aFailedDebouncedWriteIsRetriedWithTheNewestState()
    {
        QTemporaryDir root;
        FailingWriter failing;
        *failing.failPathSuffix = QString::fromLatin1(PalloStore::fileName);
        auto options = fastOptions();
        options.writeFile = failing.writer();
        PalloStore store(root.path(), options);
        syncWait(store.load());
        *failing.failuresLeft = 3;
        QSignalSpy writes(&store, &PalloStore::writeFinished);
        store.upsert(sampleRecord(QStringLiteral("first")), QStringLiteral("a"));
        QVERIFY(writes.wait(5000));
        QCOMPARE(writes.last().first().toBool(), false);
        QCOMPARE(store.lastWriteError(), std::optional<QString>(QStringLiteral("disk full")));
        QVERIFY(store.hasPendingWrite()); // the retry
        QTRY_VERIFY_WITH_TIMEOUT(store.writeCount() == 1, 5000);
        QCOMPARE(writes.size(), 4);
        QCOMPARE(store.lastWriteError(), std::nullopt);
        QVERIFY(!store.hasPendingWrite());
        QCOMPARE(StoreFile::decode(readFile(store.storePath())).value(QStringLiteral("a")).about,
                 QStringLiteral("first"));
    }

    void flushWritesEvenWithNothingPending()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        syncWait(store.flush());
        QCOMPARE(store.writeCount(), 1);
        store.upsert(sampleRecord(QStringLiteral("late")), QStringLiteral("a"));
        syncWait(store.flush());
        QCOMPARE(store.writeCount(), 2);
        QVERIFY(!store.hasPendingWrite());
        QCOMPARE(StoreFile::decode(readFile(store.storePath())).size(), 1);
    }

    void removeAndPruneScheduleOnlyWhenSomethingGoes()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        store.remove(QStringLiteral("nobody"));
        QVERIFY(!store.hasPendingWrite());
        store.upsert(sampleRecord(QStringLiteral("a")), QStringLiteral("a"));
        store.upsert(sampleRecord(QStringLiteral("b")), QStringLiteral("b"));
        syncWait(store.flush());
        QCOMPARE(store.prune({QStringLiteral("a"), QStringLiteral("b")}), QStringList());
        QVERIFY(!store.hasPendingWrite());
        QCOMPARE(store.prune({QStringLiteral("a")}), QStringList{QStringLiteral("b")});
        QVERIFY(store.hasPendingWrite());
        QStringList all = store.prune({});
        QCOMPARE(all, QStringList{QStringLiteral("a")});
        QVERIFY(store.all().isEmpty());
    }

    // A load that could not read the user's data must never be followed by a write that replaces it.
    void aFailedLoadNeverReplacesTheFile_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("records file unreadable") << QStringLiteral("unreadable");
        QTest::newRow("first-format backup not written") << QStringLiteral("backup");
        QTest::newRow("corrupt copy not written") << QStringLiteral("corrupt");
    }

    void aFailedLoadNeverReplacesTheFile()
    {
        QFETCH(QString, situation);
        QTemporaryDir root;
        FailingWriter failing;
        auto options = fastOptions();
        options.writeFile = failing.writer();
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        QByteArray original;
        if (situation == QLatin1String("unreadable")) {
            QVERIFY(QDir(root.path()).mkdir(QString::fromLatin1(PalloStore::fileName)));
        } else if (situation == QLatin1String("backup")) {
            original = readFile(QStringLiteral(PALLO_TEST_DATA "/records/first-format.json"));
            *failing.failPathSuffix = QStringLiteral("v1.backup.json");
            *failing.failuresLeft = 100;
        } else {
            original = QByteArrayLiteral("{\"schema\": 2, \"records\": {\"a\": {\"tags\": \"work\"}}}");
            *failing.failPathSuffix = QStringLiteral(".json");
            *failing.failuresLeft = 1; // only the copy aside fails
        }
        if (!original.isEmpty()) {
            writeBytes(path, original);
        }

        PalloStore store(root.path(), options);
        bool loadFailed = false;
        try {
            syncWait(store.load());
        } catch (const PalloError &error) {
            loadFailed = true;
            QCOMPARE(error, PalloError::storeCorrupt());
        } catch (const StoreError &) {
            loadFailed = true;
        }
        QCOMPARE(loadFailed, situation != QLatin1String("corrupt"));

        store.upsert(sampleRecord(QStringLiteral("new")), QStringLiteral("z"));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QVERIFY(store.lastWriteError().has_value());
        QVERIFY(store.lastWriteError()->startsWith(QStringLiteral("Not saving")));
        if (!original.isEmpty()) {
            QCOMPARE(readFile(path), original);
        }
        QCOMPARE(store.writeCount(), 0);
    }

    void aLaterSuccessfulLoadAllowsWritesAgain()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        QVERIFY(QDir(root.path()).mkdir(QString::fromLatin1(PalloStore::fileName)));
        PalloStore store(root.path(), fastOptions());
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.load()));
        QVERIFY(QDir(root.path()).rmdir(QString::fromLatin1(PalloStore::fileName)));
        syncWait(store.load());
        syncWait(store.flush());
        QCOMPARE(store.writeCount(), 1);
        QVERIFY(QFileInfo::exists(path));
    }

    void neverLoadedNeverWrites()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        writeBytes(path, QByteArrayLiteral("{\"schema\":2,\"records\":{}}"));
        PalloStore store(root.path(), fastOptions());
        store.upsert(sampleRecord(QStringLiteral("early")), QStringLiteral("a"));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QCOMPARE(readFile(path), QByteArrayLiteral("{\"schema\":2,\"records\":{}}"));
    }

    void anUndecodableFileIsCopiedAsideUnderAFreshName()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        const QByteArray garbage = QByteArrayLiteral("{not json");
        writeBytes(path, garbage);
        const QString first = root.filePath(QStringLiteral("pallo-store.corrupt-2026-03-05T14-07-09Z.json"));
        const QString second =
            root.filePath(QStringLiteral("pallo-store.corrupt-2026-03-05T14-07-09Z-2.json"));
        {
            PalloStore store(root.path(), fastOptions());
            QVERIFY(syncWait(store.load()).isEmpty());
            QCOMPARE(readFile(first), garbage);
            QCOMPARE(readFile(path), garbage); // kept until the first write
        }
        writeBytes(path, QByteArrayLiteral("[1, 2"));
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        QCOMPARE(readFile(first), garbage);
        QCOMPARE(readFile(second), QByteArrayLiteral("[1, 2"));
        syncWait(store.flush());
        QVERIFY(StoreFile::decode(readFile(path)).isEmpty());
    }

    void anyIntegerSchemaLoadsAndTheNextWriteStoresTwo()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        writeBytes(path, QByteArrayLiteral("{\"schema\":7,\"records\":{\"a\":{\"about\":\"hi\"}}}"));
        PalloStore store(root.path(), fastOptions());
        QCOMPARE(syncWait(store.load()).value(QStringLiteral("a")).about, QStringLiteral("hi"));
        syncWait(store.flush());
        QVERIFY(readFile(path).endsWith(QByteArrayLiteral(",\"schema\":2}")));
    }

    void aFirstFormatFileIsBackedUpConvertedAndWritten()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        const QByteArray original = readFile(QStringLiteral(PALLO_TEST_DATA "/records/first-format.json"));
        QVERIFY(!original.isEmpty());
        writeBytes(path, original);
        PalloStore store(root.path(), fastOptions());
        const auto records = syncWait(store.load());
        QVERIFY(store.didMigrateLegacy());
        QCOMPARE(store.writeCount(), 1);
        QCOMPARE(readFile(root.filePath(QStringLiteral("pallo-store.v1.backup.json"))), original);
        QCOMPARE(StoreFile::decode(readFile(path)), records);
        QVERIFY(records.contains(QStringLiteral("ABC-1")));
    }

    void reloadingSavesPendingChangesFirst()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        store.upsert(sampleRecord(QStringLiteral("unsaved")), QStringLiteral("a"));
        const auto records = syncWait(store.load());
        QCOMPARE(records.value(QStringLiteral("a")).about, QStringLiteral("unsaved"));
        QCOMPARE(store.writeCount(), 1);
    }

    void exportThenImportIntoAnEmptyStoreGivesEqualRecords()
    {
        QTemporaryDir root;
        PalloStore source(root.filePath(QStringLiteral("one")), fastOptions());
        syncWait(source.load());
        source.upsert(sampleRecord(QStringLiteral("Ünïcode ✓ 👋🏽")), QStringLiteral("a"));
        source.upsert(sampleRecord(QStringLiteral("b")), QStringLiteral("b"));
        const QByteArray exported = syncWait(source.exportData());
        QVERIFY(exported.contains("\n  \"records\""));
        QVERIFY(exported.indexOf("\"records\"") < exported.indexOf("\"schema\""));

        PalloStore target(root.filePath(QStringLiteral("two")), fastOptions());
        syncWait(target.load());
        QCOMPARE(syncWait(target.importData(exported)), 2);
        QCOMPARE(target.all(), source.all());
        QVERIFY(target.hasPendingWrite());
    }

    void theBenchmarkStoreSurvivesExportAndImport()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QString::fromLatin1(PalloStore::fileName));
        const auto records = sampleRecords(5000, 20);
        writeBytes(path, StoreFile::encode(records, StoreFile::Style::compact));
        PalloStore source(root.path(), fastOptions());
        QCOMPARE(syncWait(source.load()), records);
        QCOMPARE(source.all(), records);
        const QByteArray exported = syncWait(source.exportData());

        QTemporaryDir other;
        PalloStore target(other.path(), fastOptions());
        syncWait(target.load());
        QCOMPARE(syncWait(target.importData(exported)), 5000);
        QVERIFY(target.all() == records);
    }

    void importKeepsTheNewerCopy()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        store.upsert(sampleRecord(QStringLiteral("held")), QStringLiteral("same"));
        store.upsert(sampleRecord(QStringLiteral("held")), QStringLiteral("older"));
        store.upsert(sampleRecord(QStringLiteral("held")), QStringLiteral("newer"));
        store.upsert(sampleRecord(QStringLiteral("held")), QStringLiteral("onlyHere"));
        syncWait(store.flush());

        RecordCodec::RecordMap incoming;
        PalloRecord same = sampleRecord(QStringLiteral("incoming"));
        same.updatedAt = kNow;
        PalloRecord older = sampleRecord(QStringLiteral("incoming"));
        older.updatedAt = kNow.addSecs(-1);
        PalloRecord newer = sampleRecord(QStringLiteral("incoming"));
        newer.updatedAt = kNow.addSecs(1);
        PalloRecord added = sampleRecord(QStringLiteral("incoming"));
        incoming.insert(QStringLiteral("same"), same);
        incoming.insert(QStringLiteral("older"), older);
        incoming.insert(QStringLiteral("newer"), newer);
        incoming.insert(QStringLiteral("added"), added);
        QCOMPARE(syncWait(store.importData(StoreFile::encode(incoming, StoreFile::Style::prettySorted))), 2);
        QCOMPARE(store.record(QStringLiteral("same"))->about, QStringLiteral("held"));
        QCOMPARE(store.record(QStringLiteral("older"))->about, QStringLiteral("held"));
        QCOMPARE(store.record(QStringLiteral("newer"))->about, QStringLiteral("incoming"));
        QCOMPARE(store.record(QStringLiteral("newer"))->updatedAt, kNow.addSecs(1));
        QCOMPARE(store.record(QStringLiteral("added"))->about, QStringLiteral("incoming"));
        QCOMPARE(store.record(QStringLiteral("onlyHere"))->about, QStringLiteral("held"));
    }

    void importRefusesWhatItCannotTake()
    {
        QTemporaryDir root;
        auto options = fastOptions();
        options.maxImportBytes = 1024;
        PalloStore store(root.path(), options);
        syncWait(store.load());
        QVERIFY_THROWS_EXCEPTION(DecodeError,
                                 syncWait(store.importData(QByteArrayLiteral("{\"records\":{}}"))));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.importData(QByteArray(2048, ' '))));
        const QString big = root.filePath(QStringLiteral("big.json"));
        writeBytes(big, QByteArray(2048, ' '));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.importFile(big)));
        QCOMPARE(syncWait(store.importData(QByteArrayLiteral("{\"schema\":2,\"records\":{}}"))), 0);
        QVERIFY(!store.hasPendingWrite());
    }

    void aSecondStoreOnTheFolderNeverWrites()
    {
        QTemporaryDir root;
        PalloStore owner(root.path(), fastOptions());
        syncWait(owner.load());
        syncWait(
            owner.mutate(QStringLiteral("a"), [](PalloRecord &r) { r.about = QStringLiteral("owner"); }));
        const QByteArray ownerBytes = readFile(owner.storePath());

        PalloStore second(root.path(), fastOptions());
        const auto seen = syncWait(second.load());
        QVERIFY(second.isReadOnly());
        QCOMPARE(seen.value(QStringLiteral("a")).about, QStringLiteral("owner"));
        second.upsert(sampleRecord(QStringLiteral("intruder")), QStringLiteral("b"));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(second.flush()));
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 syncWait(second.mutate(QStringLiteral("a"), [](PalloRecord &) {})));
        QCOMPARE(readFile(owner.storePath()), ownerBytes);

        syncWait(owner.mutate(QStringLiteral("c"),
                              [](PalloRecord &r) { r.about = QStringLiteral("still mine"); }));
        QCOMPARE(StoreFile::decode(readFile(owner.storePath())).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPalloStore)
#include "tst_PalloStore.moc"
