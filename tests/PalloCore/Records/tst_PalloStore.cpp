#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/StoreFile.h"
#include "PalloCore/Records/StoreLineage.h"
#include "PalloCore/Records/StoreTexts.h"

#include "OtherWriters.h"
#include "SampleRecords.h"
#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The pid of a process that has exited and been reaped.
qint64 exitedPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

int posixMode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}

// Opens the FIFO at `path` for writing and closes it again: a reader waiting in opening it goes on.
void releaseFifoReaders(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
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

    StoreLoad::FileWriter writer() const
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
            return PrivateFiles::stamp(path);
        };
    }
};

// A computer's writes of the records file, counted; before and after each (numbered from 0),
// on the store's worker, a test may wait or look.
struct CountedWriter {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::function<void(int)>> before = std::make_shared<std::function<void(int)>>([](int) {});
    std::shared_ptr<std::function<void(int)>> after = std::make_shared<std::function<void(int)>>([](int) {});

    StoreLoad::FileWriter writer() const
    {
        return [count = count, before = before, after = after](const QString &path, const QByteArray &bytes) {
            const bool records = path.endsWith(QLatin1String(PalloStore::fileName));
            const int write = records ? count->fetch_add(1) : -1;
            if (records) {
                (*before)(write);
            }
            const PrivateFiles::FileStamp written = StoreFile::write(path, bytes);
            if (records) {
                (*after)(write);
            }
            return written;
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

// A records file kept in a synced folder ("Sync", elsewhere) through a link in the data folder.
struct SyncedStore {
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    QString sync() const { return elsewhere.filePath(QStringLiteral("Sync")); }
    QString target() const { return sync() + QLatin1Char('/') + QString::fromLatin1(PalloStore::fileName); }
    QString link() const { return data.filePath(QString::fromLatin1(PalloStore::fileName)); }

    // The link, and the synced file holding `records` unless `present` is false.
    void make(const PalloStore::Records &records, bool present = true) const
    {
        QVERIFY(QFile::link(target(), link()));
        if (present) {
            QVERIFY(QDir().mkpath(sync()));
            writeBytes(target(), StoreFile::encode(records, StoreFile::Style::compact));
        }
    }
    // What another writer does: a new file renamed over the synced one.
    void replace(const PalloStore::Records &records) const
    {
        replace(StoreFile::encode(records, StoreFile::Style::compact));
    }
    void replace(const QByteArray &bytes) const
    {
        const QString theirs = sync() + QStringLiteral("/.theirs");
        writeBytes(theirs, bytes);
        QVERIFY(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(target()).constData()) == 0);
    }
    PalloStore::Records onDisk() const { return StoreFile::decode(readFile(target())); }
    // The link is still there, pointing where it did.
    bool linkKept() const { return QFileInfo(link()).isSymLink() && QFileInfo(link()).symLinkTarget() == target(); }
    QStringList conflictFiles() const
    {
        return QDir(sync()).entryList({QStringLiteral("pallo-store.conflict-*")}, QDir::Files);
    }
};

// Records under the ids given, with the about texts given; equal whenever made again.
PalloStore::Records recordsAbout(std::initializer_list<std::pair<const char *, const char *>> abouts)
{
    PalloStore::Records records;
    for (const auto &[id, about] : abouts) {
        PalloRecord record(kNow);
        record.about = QString::fromLatin1(about);
        records.insert(QString::fromLatin1(id), record);
    }
    return records;
}

// What another writer does to the synced file while a store runs.
using OtherWriter = std::function<void(const SyncedStore &synced)>;

// The texts of the notes on `id`, sorted.
QStringList notesOn(const PalloStore::Records &records, const QString &id)
{
    QStringList texts;
    if (const auto record = records.constFind(id); record != records.cend()) {
        for (const Interaction &entry : (*record)->interactions) {
            texts.append(entry.text);
        }
    }
    texts.sort();
    return texts;
}

void addNote(PalloRecord &record, const QString &text)
{
    record.insertInteraction(
        Interaction(QUuid::createUuid(), kNow, Interaction::Kind::note, text, Interaction::Source::user()));
}

// The synced file as the store left it after each of its writes (the first: as it was before any).
using Versions = QList<QByteArray>;
// What another computer, or a sync client, leaves at the synced file, from those versions.
using OtherFile = std::function<QByteArray(const Versions &versions)>;

// Another computer's save: `version` read, `change` made, written under a write of its own.
OtherFile otherComputer(int version, const std::function<void(PalloRecord &)> &change)
{
    return [version, change](const Versions &versions) {
        StoreFile::Contents read = StoreFile::decodeContents(versions.at(version));
        PalloRecord ada = *read.records.value(QStringLiteral("ada"));
        change(ada);
        read.records.insert(QStringLiteral("ada"), ada);
        QStringList lineage = read.lineage;
        lineage.prepend(QStringLiteral("their-write"));
        return StoreFile::encode(read.records, StoreFile::Style::compact, {}, 0, lineage);
    };
}

// The synced file is back and reads, holding records "a" and "c" from another writer: once the
// store looks again, the change to "b" kept meanwhile is saved there with them, through the link,
// and the recovery file goes.
void savedOnceBack(PalloStore &store, const SyncedStore &synced)
{
    QSignalSpy written(&store, &PalloStore::writeFinished);
    store.recheckTarget();
    QTRY_VERIFY(!written.isEmpty() && written.last().first().toBool());
    QCOMPARE(store.saveRefusal(), QString());
    QVERIFY(synced.linkKept());
    QCOMPARE(synced.onDisk().keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(store.all(), synced.onDisk());
    QVERIFY(!QFileInfo::exists(synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName))));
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
        QCOMPARE(onDisk.value(QStringLiteral("a"))->about, QStringLiteral("three"));
        QCOMPARE(onDisk.value(QStringLiteral("a"))->updatedAt, kNow);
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
        QSignalSpy refusal(&store, &PalloStore::fileStatusChanged);
        store.upsert(sampleRecord(QStringLiteral("first")), QStringLiteral("a"));
        QVERIFY(writes.wait(5000));
        QCOMPARE(writes.last().first().toBool(), false);
        QCOMPARE(store.lastWriteError(), std::optional<QString>(QStringLiteral("disk full")));
        // The card says so (a folder made read-only, a full disk), and goes once a save is written.
        QCOMPARE(store.saveRefusal(), QStringLiteral("Changes aren't saved: disk full"));
        QCOMPARE(refusal.size(), 1);
        QVERIFY(store.hasPendingWrite()); // the retry
        QTRY_VERIFY_WITH_TIMEOUT(store.writeCount() == 1, 5000);
        // The write is told of once the recovery file the failures left is cleared too.
        QTRY_COMPARE(writes.size(), 4);
        QCOMPARE(store.lastWriteError(), std::nullopt);
        QCOMPARE(store.saveRefusal(), QString());
        QCOMPARE(refusal.size(), 2);
        QVERIFY(!store.hasPendingWrite());
        QCOMPARE(StoreFile::decode(readFile(store.storePath())).value(QStringLiteral("a"))->about,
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
            original = QByteArrayLiteral("{\"schema\": 2, \"records\": []}");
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

    // Starting afresh moves a file that doesn't read aside under a new name each time: an earlier
    // copy is never replaced.
    void startingAfreshKeepsEveryEarlierCopy()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        const QString first = root.filePath(QStringLiteral("pallo-store.corrupt-2026-03-05T14-07-09Z.json"));
        const QString second = root.filePath(QStringLiteral("pallo-store.corrupt-2026-03-05T14-07-09Z-2.json"));
        for (const QByteArray &garbage : {QByteArrayLiteral("{not json"), QByteArrayLiteral("[1, 2")}) {
            writeBytes(path, garbage);
            PalloStore store(root.path(), fastOptions());
            QVERIFY(syncWait(store.load()).isEmpty());
            QCOMPARE(readFile(path), garbage);
            QCOMPARE(syncWait(store.startAfresh()), garbage.startsWith('{') ? first : second);
            syncWait(store.flush());
            QVERIFY(StoreFile::decode(readFile(path)).isEmpty());
        }
        QCOMPARE(readFile(first), QByteArrayLiteral("{not json"));
        QCOMPARE(readFile(second), QByteArrayLiteral("[1, 2"));
    }

    void anOlderSchemaIsRewrittenANewerOneNeverWritten_data()
    {
        QTest::addColumn<int>("schema");
        QTest::addColumn<bool>("writable");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("3") << 3 << false;
        QTest::newRow("7") << 7 << false;
    }

    void anOlderSchemaIsRewrittenANewerOneNeverWritten()
    {
        QFETCH(int, schema);
        QFETCH(bool, writable);
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        // "mood" stands for a member a newer version added: saving here would drop it.
        const QByteArray original =
            QStringLiteral("{\"schema\":%1,\"records\":{\"a\":{\"about\":\"hi\",\"mood\":\"glad\"}}}")
                .arg(schema)
                .toUtf8();
        writeBytes(path, original);
        PalloStore store(root.path(), fastOptions());
        QCOMPARE(syncWait(store.load()).value(QStringLiteral("a"))->about, QStringLiteral("hi"));
        QCOMPARE(store.isReadOnly(), !writable);
        store.upsert(sampleRecord(QStringLiteral("changed")), QStringLiteral("a"));
        if (writable) {
            QCOMPARE(store.loadWarning(), QString());
            syncWait(store.flush());
            QVERIFY(readFile(path).endsWith(QByteArrayLiteral(",\"schema\":2}")));
        } else {
            // Said once, by the card of the refused saves; the start's notice doesn't repeat it.
            QCOMPARE(store.saveRefusal(),
                     QStringLiteral("Changes aren't saved: this data was saved by a newer version of Pallo."));
            QCOMPARE(store.loadWarning(), QString());
            QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
            QVERIFY(store.lastWriteError()->contains(QLatin1String("newer version")));
            QCOMPARE(readFile(path), original);

            // This version's file again (the newer copy replaced by a sync): read at the next look.
            QSignalSpy merged(&store, &PalloStore::recordsMerged);
            writeBytes(path, R"({"schema":2,"records":{"a":{"about":"back"}}})");
            store.recheckTarget();
            QTRY_VERIFY(!merged.isEmpty());
            QVERIFY(!store.isReadOnly());
            QCOMPARE(store.saveRefusal(), QString());
            QCOMPARE(store.record(QStringLiteral("a"))->about, QStringLiteral("back"));
            store.upsert(sampleRecord(QStringLiteral("changed")), QStringLiteral("a"));
            syncWait(store.flush());
            QCOMPARE(StoreFile::decode(readFile(path)).value(QStringLiteral("a"))->about, QStringLiteral("changed"));
        }
    }

    void aRecordThatCannotBeReadIsKeptAsItWas()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        const QByteArray unreadable = R"({"about":"Kept","tags":"work","unknown":[1,{"x":null}]})";
        writeBytes(path, R"({"schema":2,"records":{"a":{"about":"A"},"b":)" + unreadable +
                             R"(,"c":{"about":"C"}}})");
        const auto recordsOf = [](const QByteArray &bytes) {
            return QJsonDocument::fromJson(bytes).object().value(QStringLiteral("records")).toObject();
        };
        const QJsonObject unreadableObject = QJsonDocument::fromJson(unreadable).object();
        {
            PalloStore store(root.path(), fastOptions());
            const auto records = syncWait(store.load());
            QCOMPARE(records.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
            QCOMPARE(store.unreadableCount(), 1);
            QCOMPARE(store.loadWarning(),
                     QStringLiteral("1 record could not be read; it is kept in the file as it was."));
            QVERIFY(!store.isReadOnly());
            store.upsert(sampleRecord(QStringLiteral("A2")), QStringLiteral("a"));
            syncWait(store.flush());
            QCOMPARE(recordsOf(readFile(path)).value(QStringLiteral("b")).toObject(), unreadableObject);
        }
        // Storing a record under its id saves the old text to a file of its own first.
        PalloStore store(root.path(), fastOptions());
        QCOMPARE(syncWait(store.load()).value(QStringLiteral("a"))->about, QStringLiteral("A2"));
        QCOMPARE(store.unreadableCount(), 1);
        syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("new"); }));
        const QStringList aside =
            QDir(root.path()).entryList({QStringLiteral("pallo-store.unreadable-*.json")});
        QCOMPARE(aside, QStringList{QStringLiteral("pallo-store.unreadable-2026-03-05T14-07-09Z.json")});
        QCOMPARE(recordsOf(readFile(root.filePath(aside.first()))).value(QStringLiteral("b")).toObject(),
                 unreadableObject);
        QCOMPARE(StoreFile::decode(readFile(path)).value(QStringLiteral("b"))->about, QStringLiteral("new"));
        QCOMPARE(store.unreadableCount(), 0);
    }

    // A record that is not even JSON the reader takes (the file's structure whole) is kept, byte
    // for byte, beside the records that read; storing one under its id saves its bytes aside.
    void aRecordThatIsNotJsonIsKeptBesideTheOthers_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const char *name : {"number-beyond-a-double", "invalid-utf-8", "lone-surrogate",
                                 "nested-too-deep", "key-given-twice"}) {
            QTest::newRow(name)
                << QStringLiteral(PALLO_TEST_DATA "/records/record-not-json/%1.json").arg(name);
        }
    }

    void aRecordThatIsNotJsonIsKeptBesideTheOthers()
    {
        QFETCH(QString, fixture);
        const QByteArray original = readFile(fixture);
        const qsizetype start = original.indexOf("\"eds:b\":") + 8;
        const QByteArray unreadable = original.mid(start, original.indexOf(",\"eds:c\"") - start);
        QTemporaryDir root;
        const QString path = root.filePath(QString::fromLatin1(PalloStore::fileName));
        writeBytes(path, original);
        {
            PalloStore store(root.path(), fastOptions());
            QCOMPARE(syncWait(store.load()).keys(),
                     (QStringList{QStringLiteral("eds:a"), QStringLiteral("eds:c")}));
            QCOMPARE(store.unreadableCount(), 1);
            QCOMPARE(store.loadWarning(),
                     QStringLiteral("1 record could not be read; it is kept in the file as it was."));
            QVERIFY(QDir(root.path()).entryList({QStringLiteral("pallo-store.corrupt-*")}).isEmpty());
            store.upsert(sampleRecord(QStringLiteral("Ada 2")), QStringLiteral("eds:a"));
            syncWait(store.flush());
            QVERIFY(readFile(path).contains("\"eds:b\":" + unreadable + ","));
        }
        PalloStore store(root.path(), fastOptions());
        QCOMPARE(syncWait(store.load()).value(QStringLiteral("eds:a"))->about, QStringLiteral("Ada 2"));
        QCOMPARE(store.unreadableCount(), 1);
        syncWait(
            store.mutate(QStringLiteral("eds:b"), [](PalloRecord &r) { r.about = QStringLiteral("new"); }));
        const QStringList aside =
            QDir(root.path()).entryList({QStringLiteral("pallo-store.unreadable-*.json")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(readFile(root.filePath(aside.first())).contains("\"eds:b\":" + unreadable + "}"));
        const StoreFile::Contents saved = StoreFile::decodeContents(readFile(path));
        QVERIFY(saved.unreadable.isEmpty());
        QCOMPARE(saved.records.value(QStringLiteral("eds:b"))->about, QStringLiteral("new"));
    }

    // A date the date type cannot hold is no date: its record is kept unread, never saved with
    // the date turned into 1970.
    void aDateBeyondTheDateTypeKeepsItsRecordUnread()
    {
        const QByteArray original =
            readFile(QStringLiteral(PALLO_TEST_DATA "/records/date-beyond-range.json"));
        QTemporaryDir root;
        const QString path = root.filePath(QString::fromLatin1(PalloStore::fileName));
        writeBytes(path, original);
        PalloStore store(root.path(), fastOptions());
        QCOMPARE(syncWait(store.load()).keys(), QStringList{QStringLiteral("eds:b")});
        QCOMPARE(store.unreadableCount(), 1);
        store.upsert(sampleRecord(QStringLiteral("Bea 2")), QStringLiteral("eds:b"));
        syncWait(store.flush());
        const QByteArray saved = readFile(path);
        QVERIFY(saved.contains("\"+300000000-01-01T00:00:00Z\""));
        QVERIFY(!saved.contains("1970-01-01"));
    }

    // A file whose structure is not whole, or whose envelope is damaged, is never written over nor
    // copied away: nothing shows, nothing is saved, and the card says why.
    void aDamagedEnvelopeIsNeverWrittenOver_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("schema given twice") << QByteArray(R"({"schema":2,"schema":3,"records":{}})");
        QTest::newRow("records given twice") << QByteArray(R"({"schema":2,"records":{"a":{}},"records":{}})");
        QTest::newRow("one id given twice")
            << QByteArray(R"({"schema":2,"records":{"a":{"about":"1"},"a":{}}})");
        QTest::newRow("number beyond a double in the envelope")
            << QByteArray(R"({"schema":2,"x":1e400,"records":{"a":{}}})");
        QTest::newRow("cut off") << QByteArray(
            "{\"schema\":2,\"records\":{\"a\":{\"about\":\"x\"},\"b\":{\"about\":\"y");
        QTest::newRow("unbalanced") << QByteArray(
            "{\"schema\":2,\"records\":{\"a\":{\"tags\":[\"x\"}},\"b\":{}}}");
        QTest::newRow("string not closed")
            << QByteArray("{\"schema\":2,\"records\":{\"a\":{\"about\":\"x}},\"b\":{}}}");
        QTest::newRow("1,000,000 levels") << QByteArray(R"({"schema":2,"records":)") +
                                                 QByteArray(1000000, '[') + QByteArray(1000000, ']') + "}";
    }

    void aDamagedEnvelopeIsNeverWrittenOver()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        writeBytes(path, bytes);
        PalloStore store(root.path(), fastOptions());
        QVERIFY(syncWait(store.load()).isEmpty());
        QVERIFY(store.isReadOnly());
        QCOMPARE(store.saveRefusal(), StoreTexts::unreadableAtStartText(StoreTexts::unreadableTargetText(path)));
        QCOMPARE(store.loadWarning(), QString());
        store.upsert(sampleRecord(QStringLiteral("new")), QStringLiteral("z"));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QCOMPARE(readFile(path), bytes);
        QCOMPARE(QDir(root.path()).entryList({QStringLiteral("pallo-store.corrupt-*")}), QStringList());
    }

    void textsBeginningWithByteOrderMarksSurviveRestarts_data()
    {
        QTest::addColumn<int>("marks");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void textsBeginningWithByteOrderMarksSurviveRestarts()
    {
        QFETCH(int, marks);
        const QString bom(marks, QChar(0xFEFF));
        QTemporaryDir root;
        const QString id = bom + QStringLiteral("id");
        PalloRecord record = sampleRecord(bom + QStringLiteral("about"));
        record.tags = {bom + QStringLiteral("circle")};
        record.details.company = bom;
        {
            PalloStore store(root.path(), fastOptions());
            syncWait(store.load());
            store.upsert(record, id);
            syncWait(store.flush());
            record = *store.record(id);
        }
        // Each load and save of the same file gives the same record again.
        for (int restart = 0; restart < 2; ++restart) {
            PalloStore store(root.path(), fastOptions());
            QCOMPARE(syncWait(store.load()).value(id), record);
            store.upsert(*store.record(id), id);
            syncWait(store.flush());
        }
    }

    // A FIFO in the file's place is refused at once: opening it to read would wait for a writer.
    void aRecordsFileThatIsNoRegularFileIsRefused()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QString::fromLatin1(PalloStore::fileName));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        PalloStore store(root.path(), fastOptions());
        // Declared after the store, so it runs first: a load stuck in the FIFO ends (and fails).
        const auto release = qScopeGuard([&] { releaseFifoReaders(path); });
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.load(), 10s));
        // Nothing replaces what could not be read.
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    }

    void aSecondMigrationKeepsTheFirstBackup()
    {
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        const QByteArray original = readFile(QStringLiteral(PALLO_TEST_DATA "/records/first-format.json"));
        writeBytes(path, original);
        {
            PalloStore store(root.path(), fastOptions());
            syncWait(store.load());
        }
        // The first-format file put back, say from an old copy, and edited.
        const QByteArray second = QByteArray(original).replace("ABC-1", "ABC-9");
        QVERIFY(second != original);
        writeBytes(path, second);
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        QVERIFY(store.didMigrateLegacy());
        QCOMPARE(readFile(root.filePath(QStringLiteral("pallo-store.v1.backup.json"))), original);
        QCOMPARE(readFile(root.filePath(QStringLiteral("pallo-store.v1.backup-2.json"))), second);
    }

    // Only what the store's own writes left is removed: a user's copies beside the records file,
    // whatever their names, stay.
    void staleTemporariesGoAtLoad()
    {
        QTemporaryDir root;
        const auto make = [&](const QString &name, int mode) {
            writeBytes(root.filePath(name), "x");
            QVERIFY(::chmod(QFile::encodeName(root.filePath(name)).constData(), mode_t(mode)) == 0);
        };
        const QStringList ours = {
            PrivateFiles::ownTemporaryName(QStringLiteral("pallo-store.json")),
            PrivateFiles::ownTemporaryName(QStringLiteral("pallo-store.json")),
            PrivateFiles::ownTemporaryName(QStringLiteral("pallo-store.v1.backup.json"))};
        const QStringList others = {
            // A user's own copies, and what older versions left (never certainly theirs).
            QStringLiteral("pallo-store.json.backup"), QStringLiteral("pallo-store.json.before"),
            QStringLiteral("pallo-store.json.BACKUP"), QStringLiteral("pallo-store.json.201612"),
            QStringLiteral("pallo-store-old.json.backup"), QStringLiteral("pallo-store.json.Ab12Cd"),
            // Someone else's temporaries.
            QStringLiteral("notes.json.Ab12Cd"), QStringLiteral(".notes.json.pallo-write-Ab12Cd"),
            QStringLiteral(".pallo-store.lock.pallo-write-Ab12Cd")};
        for (const QString &name : ours) {
            make(name, 0600);
        }
        for (const QString &name : others) {
            make(name, 0600);
        }
        // Named like one of ours, but not as the writer leaves its temporaries.
        const QString widened = PrivateFiles::ownTemporaryName(QStringLiteral("pallo-store.json"));
        make(widened, 0644);
        const QString linked = PrivateFiles::ownTemporaryName(QStringLiteral("pallo-store.json"));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("pallo-store.json.backup")), root.filePath(linked)));

        PalloStore second(root.path(), fastOptions()); // only the folder's owner removes them
        {
            PalloStore owner(root.path(), fastOptions());
            syncWait(owner.load());
            for (const QString &name : ours) {
                QVERIFY2(!QFileInfo::exists(root.filePath(name)), qPrintable(name));
            }
            make(ours.first(), 0600);
            syncWait(second.load());
            QVERIFY(second.isReadOnly());
            QVERIFY(QFileInfo::exists(root.filePath(ours.first())));
        }
        for (const QString &name : others + QStringList{widened}) {
            QVERIFY2(QFileInfo::exists(root.filePath(name)), qPrintable(name));
        }
        QVERIFY(QFileInfo(root.filePath(linked)).isSymLink());
    }

    // A records file kept elsewhere through a link: a write killed there leaves its temporary
    // beside the target, and the next load removes it.
    void aLinkedRecordsFileLosesItsStaleTemporaries()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QString::fromLatin1(PalloStore::fileName));
        writeBytes(target, R"({"schema":2,"records":{}})");
        const QString stale =
            elsewhere.filePath(PrivateFiles::ownTemporaryName(QStringLiteral("pallo-store.json")));
        const QString foreign = elsewhere.filePath(QStringLiteral(".notes.json.pallo-write-Ab12Cd"));
        for (const QString &path : {stale, foreign}) {
            writeBytes(path, "x");
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        }
        QTemporaryDir root;
        QVERIFY(QFile::link(target, root.filePath(QString::fromLatin1(PalloStore::fileName))));
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(foreign));
    }

    // A records file the user made read-only is kept as it is, and the store says why it does not
    // save, as it does for a folder it cannot write.
    // A records file kept in a synced folder through a link: a save never writes blindly over
    // what another writer saved there since this store read or wrote it. The file is read and
    // merged record by record; a record changed on both sides keeps ours and theirs goes to a
    // conflict file beside it; the user hears once what was merged.
    void aSaveThroughALinkKeepsWhatAnotherWriterSaved_data()
    {
        QTest::addColumn<OtherWriter>("other");
        QTest::addColumn<bool>("oursChangesA");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("aboutA");
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<QString>("told");

        const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("present") << OtherWriter([](const SyncedStore &) {}) << false << ab << QStringLiteral("base")
                                 << 0 << QString();
        QTest::newRow("replaced") << OtherWriter([](const SyncedStore &synced) {
            synced.replace(recordsAbout({{"a", "base"}, {"c", "theirs"}}));
        }) << false << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
                                  << QStringLiteral("base") << 0
                                  << QStringLiteral("Pallo's data file was changed elsewhere: 1 record from it was merged");
        QTest::newRow("changed by another writer") << OtherWriter([](const SyncedStore &synced) {
            // In place: the same file, other bytes.
            QFile file(synced.target());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(StoreFile::encode(recordsAbout({{"a", "theirs, longer"}}), StoreFile::Style::compact));
        }) << false << ab << QStringLiteral("theirs, longer") << 0 << QStringLiteral("changed elsewhere");
        // By a writer that read what this store read: removed there. (From a file of a lineage
        // never seen here, nothing would be taken for removed.)
        QTest::newRow("removed there") << OtherWriter([](const SyncedStore &synced) {
            synced.replace(StoreFile::encode({}, StoreFile::Style::compact, {}, 0,
                                             {QStringLiteral("their-write"), QStringLiteral("r0")}));
        }) << false
            << QStringList{QStringLiteral("b")} << QString() << 0 << QStringLiteral("changed elsewhere");
        QTest::newRow("changed on both sides") << OtherWriter([](const SyncedStore &synced) {
            synced.replace(recordsAbout({{"a", "theirs"}}));
        }) << true << ab << QStringLiteral("ours") << 1 << QStringLiteral("1 record was changed both here and elsewhere");
    }

    void aSaveThroughALinkKeepsWhatAnotherWriterSaved()
    {
        QFETCH(OtherWriter, other);
        QFETCH(bool, oursChangesA);
        QFETCH(QStringList, ids);
        QFETCH(QString, aboutA);
        QFETCH(int, conflicts);
        QFETCH(QString, told);
        SyncedStore synced;
        synced.make({});
        writeBytes(synced.target(), StoreFile::encode(recordsAbout({{"a", "base"}}), StoreFile::Style::compact, {}, 0,
                                                      {QStringLiteral("r0")}));
        PalloStore store(synced.data.path(), fastOptions());
        QCOMPARE(syncWait(store.load()).keys(), QStringList{QStringLiteral("a")});
        QSignalSpy merged(&store, &PalloStore::recordsMerged);

        other(synced);
        store.upsert(sampleRecord(QStringLiteral("ours")), QStringLiteral("b"));
        if (oursChangesA) {
            store.upsert(sampleRecord(QStringLiteral("ours")), QStringLiteral("a"));
        }
        syncWait(store.flush());

        QVERIFY(synced.linkKept());
        const PalloStore::Records saved = synced.onDisk();
        QCOMPARE(saved.keys(), ids);
        QCOMPARE(saved.value(QStringLiteral("a"))->about, aboutA);
        QCOMPARE(store.all(), saved);
        QCOMPARE(synced.conflictFiles().size(), conflicts);
        if (conflicts > 0) {
            const auto kept = StoreFile::decode(readFile(synced.sync() + QLatin1Char('/') + synced.conflictFiles().first()));
            QCOMPARE(kept.value(QStringLiteral("a"))->about, QStringLiteral("theirs"));
        }
        QCOMPARE(merged.size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            QVERIFY2(merged.first().first().toString().contains(told), qPrintable(merged.first().first().toString()));
        }
        // Written once more, the file is the store's own again: nothing more is merged.
        store.upsert(sampleRecord(QStringLiteral("again")), QStringLiteral("b"));
        syncWait(store.flush());
        QCOMPARE(merged.size(), told.isEmpty() ? 0 : 1);
        QCOMPARE(synced.onDisk().keys(), ids);
    }

    // Another writer's file, when nothing was changed here, is taken in by the next save and left
    // as it is: writing it back would make the other computer's Pallo see a change of its own, and
    // so on. Once something changes here, it is written.
    void anotherWritersFileIsLeftAsItIsWhenNothingChangedHere()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"a", "base"}}));
        PalloStore store(synced.data.path(), fastOptions());
        syncWait(store.load());
        QSignalSpy merged(&store, &PalloStore::recordsMerged);
        // Pretty-printed, as no save here writes it.
        const QByteArray theirs = StoreFile::encode(recordsAbout({{"a", "base"}, {"c", "theirs"}}),
                                                    StoreFile::Style::prettySorted);
        writeBytes(synced.sync() + QStringLiteral("/.theirs"), theirs);
        QVERIFY(::rename(QFile::encodeName(synced.sync() + QStringLiteral("/.theirs")).constData(),
                         QFile::encodeName(synced.target()).constData()) == 0);

        syncWait(store.flush());
        QCOMPARE(readFile(synced.target()), theirs);
        QCOMPARE(store.writeCount(), 0);
        QCOMPARE(store.all(), synced.onDisk());
        QCOMPARE(merged.size(), 1);
        QCOMPARE(store.saveRefusal(), QString());

        syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("ours"); }));
        QCOMPARE(store.writeCount(), 1);
        QCOMPARE(synced.onDisk().keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QVERIFY(synced.linkKept());
    }

    // Another computer's save is taken in as it comes, without waiting for a save here: merged as a
    // save merges it (a note added there joins the record changed here, entry by entry), what was
    // changed here and not saved yet kept, and what shows the records told (recordsMerged()).
    // Nothing changed here: the file is left as it is.
    void anotherComputersSaveIsTakenInAsItComes_data()
    {
        QTest::addColumn<bool>("changedHere");
        QTest::newRow("nothing changed here") << false;
        QTest::newRow("a change here not saved yet") << true;
    }
    void anotherComputersSaveIsTakenInAsItComes()
    {
        QFETCH(bool, changedHere);
        SyncedStore synced;
        PalloStore::Records records = recordsAbout({{"ada", "base"}});
        synced.make(records);
        PalloStore::Options options = fastOptions();
        // No save here while the other computer's comes.
        options.writeDelay = 1h;
        PalloStore store(synced.data.path(), options);
        syncWait(store.load());
        QSignalSpy merged(&store, &PalloStore::recordsMerged);
        if (changedHere) {
            PalloRecord ada = *store.all().value(QStringLiteral("ada"));
            addNote(ada, QStringLiteral("here"));
            store.upsert(ada, QStringLiteral("ada"));
        }

        PalloRecord theirs = *records.value(QStringLiteral("ada"));
        addNote(theirs, QStringLiteral("there"));
        records.insert(QStringLiteral("ada"), theirs);
        const QByteArray bytes = StoreFile::encode(records, StoreFile::Style::compact, {}, 0, {QStringLiteral("their-write")});
        synced.replace(bytes);

        const QStringList notes = changedHere ? QStringList{"here", "there"} : QStringList{"there"};
        QTRY_COMPARE(notesOn(store.all(), QStringLiteral("ada")), notes);
        QTRY_VERIFY(!merged.isEmpty());
        QVERIFY(!store.hasPendingWrite());
        QVERIFY(synced.linkKept());
        if (changedHere) {
            // Saved with it, as a save would have.
            QTRY_COMPARE(notesOn(synced.onDisk(), QStringLiteral("ada")), notes);
            QCOMPARE(store.writeCount(), 1);
        } else {
            QCOMPARE(readFile(synced.target()), bytes);
            QCOMPARE(store.writeCount(), 0);
        }
        QVERIFY(!store.hasUnsavedChanges());
        QCOMPARE(merged.constLast().first().toString(),
                 QStringLiteral("Pallo's data file was changed elsewhere: 1 record from it was merged with yours."));
    }

    // Another computer saves at the same moment, or a sync client puts an older copy back: the file
    // then holds a state other than the one this store wrote last. What this store wrote since the
    // state that file was made from is kept; what the other writer removed from what it saw goes.
    void aFileMadeFromAnEarlierStateKeepsWhatWasWrittenSince_data()
    {
        QTest::addColumn<OtherFile>("other");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<bool>("descends"); // the file written last descends from the other's write

        const auto add = [](PalloRecord &ada) { addNote(ada, QStringLiteral("b")); };
        QTest::newRow("another computer's save, made before our last write")
            << otherComputer(1, add) << QStringList{"a1", "a2", "b", "c"} << true;
        QTest::newRow("an earlier version's save, made before our writes")
            << OtherFile([](const Versions &versions) {
                   PalloStore::Records records = StoreFile::decode(versions.at(0));
                   PalloRecord ada = *records.value(QStringLiteral("ada"));
                   addNote(ada, QStringLiteral("b"));
                   records.insert(QStringLiteral("ada"), ada);
                   return StoreFile::encode(records, StoreFile::Style::compact);
               })
            << QStringList{"a1", "a2", "b", "c"} << false;
        QTest::newRow("another computer removed a note it saw") << otherComputer(2, [add](PalloRecord &ada) {
            add(ada);
            ada.interactions.removeIf(
                [](const Interaction &entry) { return entry.text == QLatin1String("a2"); });
        }) << QStringList{"a1", "b", "c"} << true;
        QTest::newRow("our earlier file put back")
            << OtherFile([](const Versions &versions) { return versions.at(1); })
            << QStringList{"a1", "a2", "c"} << false;
        QTest::newRow("the file from before our writes put back")
            << OtherFile([](const Versions &versions) { return versions.at(0); })
            << QStringList{"a1", "a2", "c"} << false;
    }

    void aFileMadeFromAnEarlierStateKeepsWhatWasWrittenSince()
    {
        QFETCH(OtherFile, other);
        QFETCH(QStringList, notes);
        QFETCH(bool, descends);
        SyncedStore synced;
        synced.make(recordsAbout({{"ada", "base"}}));
        PalloStore store(synced.data.path(), fastOptions());
        syncWait(store.load());
        Versions versions{readFile(synced.target())};
        for (const QString &note : {QStringLiteral("a1"), QStringLiteral("a2")}) {
            syncWait(store.mutate(QStringLiteral("ada"), [note](PalloRecord &ada) { addNote(ada, note); }));
            versions.append(readFile(synced.target()));
        }

        synced.replace(other(versions));
        syncWait(
            store.mutate(QStringLiteral("ada"), [](PalloRecord &ada) { addNote(ada, QStringLiteral("c")); }));

        const StoreFile::Contents saved = StoreFile::decodeContents(readFile(synced.target()));
        QCOMPARE(notesOn(saved.records, QStringLiteral("ada")), notes);
        QCOMPARE(store.all(), saved.records);
        QCOMPARE(saved.lineage.contains(QStringLiteral("their-write")), descends);
        QCOMPARE(synced.conflictFiles(), QStringList());
    }

    // Two saves queued one behind the other (a change, then the window shown): the first merges a
    // note another computer saved; right after its rename that computer saves again, adding a
    // second note. The second save merges that file too. Both notes reach the records held here,
    // and the next change keeps them in the file, whichever record was changed here. A value that
    // computer set in its first save and changed in its second (Ada's company) holds the second:
    // the records held took the first from the first save, and must not take that for a change
    // made here when the second save brings the newer one.
    void aSaveQueuedBehindAnotherKeepsWhatBothMerged_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::newRow("another record changed here") << QStringLiteral("grace");
        QTest::newRow("the same record changed here") << QStringLiteral("ada");
    }

    void aSaveQueuedBehindAnotherKeepsWhatBothMerged()
    {
        QFETCH(QString, changed);
        SyncedStore synced;
        PalloStore::Records start = recordsAbout({{"ada", "base"}});
        synced.make(start);
        auto afterWrite = std::make_shared<std::function<void()>>();
        PalloStore::Options options = fastOptions();
        options.watchFolder = false;
        options.writeFile = [afterWrite](const QString &path, const QByteArray &bytes) {
            const PrivateFiles::FileStamp written = StoreFile::write(path, bytes);
            if (const std::function<void()> then = std::exchange(*afterWrite, {})) {
                then();
            }
            return written;
        };
        PalloStore store(synced.data.path(), options);
        syncWait(store.load());
        // The other computer's saves: each adds a note on Ada to what it read, and sets her company
        // to the note's text.
        const auto theirSave = [&synced](const QString &note, const QString &writeId) {
            StoreFile::Contents read = StoreFile::decodeContents(readFile(synced.target()));
            PalloRecord ada = *read.records.value(QStringLiteral("ada"));
            addNote(ada, note);
            ada.details.company = note;
            read.records.insert(QStringLiteral("ada"), ada);
            synced.replace(StoreFile::encode(read.records, StoreFile::Style::compact, {}, 0,
                                             StoreLineage::descendant(writeId, read.lineage)));
        };
        theirSave(QStringLiteral("b1"), QStringLiteral("their-1"));
        *afterWrite = [&] { theirSave(QStringLiteral("b2"), QStringLiteral("their-2")); };

        PalloRecord ours = store.record(changed).value_or(PalloRecord::empty());
        ours.about = QStringLiteral("ours");
        store.upsert(ours, changed);
        QCoro::Task<void> first = store.flush();
        QCoro::Task<void> second = store.flush();
        syncWait(std::move(first));
        syncWait(std::move(second));
        QCOMPARE(notesOn(store.all(), QStringLiteral("ada")), (QStringList{"b1", "b2"}));
        QCOMPARE(store.record(QStringLiteral("ada"))->details.company.value_or(QString()), QStringLiteral("b2"));
        QCOMPARE(store.record(changed)->about, QStringLiteral("ours"));

        syncWait(store.mutate(QStringLiteral("ada"), [](PalloRecord &ada) { addNote(ada, QStringLiteral("c")); }));
        QCOMPARE(notesOn(synced.onDisk(), QStringLiteral("ada")), (QStringList{"b1", "b2", "c"}));
        QCOMPARE(synced.onDisk().value(QStringLiteral("ada"))->details.company.value_or(QString()), QStringLiteral("b2"));
        QCOMPARE(store.all(), synced.onDisk());
    }

    // The synced file, cut off while a note was logged here, is put back whole: the note is saved
    // once, however often the store looks (the watcher sees the folder and the file change, the
    // window shows). Its own write is no other writer's: nothing more is written.
    void aFileBackWholeIsSavedOnceHoweverOftenItIsLookedAt()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"ada", "base"}, {"long", std::string(600, 'x').c_str()}}));
        const QByteArray whole = readFile(synced.target());
        CountedWriter writes;
        PalloStore::Options options = fastOptions();
        options.watchFolder = false;
        options.writeFile = writes.writer();
        PalloStore store(synced.data.path(), options);
        syncWait(store.load());
        synced.replace(whole.left(300));
        store.recheckTarget();
        QTRY_VERIFY(store.isTargetUnusable());
        syncWait(store.mutate(QStringLiteral("ada"), [](PalloRecord &ada) { addNote(ada, QStringLiteral("ours")); }));

        synced.replace(whole);
        for (int look = 0; look < 3; ++look) {
            store.recheckTarget();
        }
        QTRY_COMPARE(store.saveRefusal(), QString());
        syncWait(store.exportData()); // behind every look's work
        QCOMPARE(writes.count->load(), 1);
        QCOMPARE(notesOn(synced.onDisk(), QStringLiteral("ada")), QStringList{QStringLiteral("ours")});
        store.recheckTarget();
        syncWait(store.exportData());
        QCOMPARE(writes.count->load(), 1);
        QCOMPARE(StoreFile::decodeContents(readFile(synced.target())).lineage.size(), 1);
    }

    // A sync under way cuts the synced file off in place after the store judged it and before its
    // write lands: the save is refused as one to a file that cannot be used (the change kept, in the
    // recovery file too), the link stays and the cut file is left as it is. Once the rest of the
    // file arrives, the change is saved through the link.
    void aFileCutOffJustBeforeTheWriteKeepsItsLink()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"ada", "base"}, {"long", std::string(600, 'x').c_str()}}));
        const QByteArray whole = readFile(synced.target());
        const QByteArray cut = whole.left(whole.size() / 2);
        CountedWriter writes;
        *writes.before = [target = synced.target(), cut](int write) {
            if (write == 0) {
                QFile::resize(target, cut.size());
            }
        };
        PalloStore::Options options = fastOptions();
        options.watchFolder = false;
        options.writeFile = writes.writer();
        PalloStore store(synced.data.path(), options);
        syncWait(store.load());

        syncWait(store.mutate(QStringLiteral("ada"), [](PalloRecord &ada) { addNote(ada, QStringLiteral("ours")); }));
        QVERIFY(synced.linkKept());
        QCOMPARE(readFile(synced.target()), cut);
        QVERIFY(store.isTargetUnusable());
        const QString recovery = synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName));
        QCOMPARE(notesOn(StoreFile::decode(readFile(recovery)), QStringLiteral("ada")), QStringList{QStringLiteral("ours")});

        {
            QFile file(synced.target());
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(whole.mid(cut.size())), whole.size() - cut.size());
        }
        store.recheckTarget();
        QTRY_COMPARE(notesOn(synced.onDisk(), QStringLiteral("ada")), QStringList{QStringLiteral("ours")});
        QVERIFY(synced.linkKept());
        QTRY_COMPARE(store.saveRefusal(), QString());
    }

    // Two computers keep one records file in a synced folder (here two data folders whose links
    // lead to one file). A sync under way cuts it off, each logs a note meanwhile, it is put back
    // whole and both save at once: the other computer read the file put back before this one's
    // save landed, and its save replaces this one's without this one's note. This one writes the
    // note back at once (not at its next save), keeping it in its recovery file meanwhile; the
    // other, finding its own note there, writes nothing more. Each change of the file costs each
    // computer one write at most.
    void twoComputersSavingAtOnceKeepBothNotes()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"ada", "base"}, {"long", std::string(600, 'x').c_str()}}));
        const QByteArray whole = readFile(synced.target());
        QTemporaryDir thereHome;
        QVERIFY(QFile::link(synced.target(), thereHome.filePath(QString::fromLatin1(PalloStore::fileName))));
        const QString recovery = synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName));

        // Saves only when the file changes: no debounced write or retry comes in time.
        PalloStore::Options options = fastOptions();
        options.writeDelay = 1h;
        options.firstRetry = 1h;
        options.maxRetry = 1h;
        CountedWriter hereWrites;
        CountedWriter thereWrites;
        // The other computer's first save has merged the file put back before this one's lands,
        // and is written right after it.
        auto thereMerged = std::make_shared<QSemaphore>();
        auto hereWrote = std::make_shared<QSemaphore>();
        auto keptMeanwhile = std::make_shared<std::atomic<bool>>(false);
        *thereWrites.before = [thereMerged, hereWrote](int write) {
            if (write == 0) {
                thereMerged->release();
                hereWrote->tryAcquire(1, 60000);
            }
        };
        *hereWrites.before = [thereMerged, keptMeanwhile, recovery](int write) {
            if (write == 0) {
                thereMerged->tryAcquire(1, 60000);
            } else if (write == 1) {
                keptMeanwhile->store(notesOn(StoreFile::decode(readFile(recovery)), QStringLiteral("ada"))
                                         .contains(QStringLiteral("here")));
            }
        };
        *hereWrites.after = [hereWrote](int write) {
            if (write == 0) {
                hereWrote->release();
            }
        };
        options.writeFile = hereWrites.writer();
        PalloStore here(synced.data.path(), options);
        options.writeFile = thereWrites.writer();
        PalloStore there(thereHome.path(), options);
        syncWait(here.load());
        syncWait(there.load());

        synced.replace(whole.left(300));
        QTRY_VERIFY(here.isTargetUnusable() && there.isTargetUnusable());
        syncWait(here.mutate(QStringLiteral("ada"), [](PalloRecord &ada) { addNote(ada, QStringLiteral("here")); }));
        syncWait(there.mutate(QStringLiteral("ada"), [](PalloRecord &ada) { addNote(ada, QStringLiteral("there")); }));
        synced.replace(whole);

        const QStringList both{QStringLiteral("here"), QStringLiteral("there")};
        QTRY_COMPARE(notesOn(synced.onDisk(), QStringLiteral("ada")), both);
        QCOMPARE(hereWrites.count->load(), 2);
        QVERIFY(keptMeanwhile->load());
        QTRY_COMPARE(notesOn(here.all(), QStringLiteral("ada")), both);
        QTRY_VERIFY(!QFileInfo::exists(recovery));
        // Whatever the watchers still report, and a look when the window shows: nothing more.
        here.recheckTarget();
        there.recheckTarget();
        syncWait(here.exportData());
        syncWait(there.exportData());
        QCOMPARE(hereWrites.count->load(), 2);
        QCOMPARE(thereWrites.count->load(), 1);
        QCOMPARE(StoreFile::decodeContents(readFile(synced.target())).lineage.size(), 2);
        QVERIFY(synced.linkKept());
    }

    // The synced folder isn't there at start (not mounted yet): nothing is shown, nothing can be
    // changed, the link is never replaced, and the card says where the data is expected. Once
    // the folder is there (seen by the watcher, by a recheck when the window shows, or by the
    // next attempt to change something), the records are read and the store goes on.
    void aFolderAwayAtStartIsWaitedFor_data()
    {
        QTest::addColumn<bool>("watch");
        QTest::addColumn<std::function<void(PalloStore &)>>("notice");
        QTest::newRow("watched") << true << std::function<void(PalloStore &)>([](PalloStore &) {});
        // Unseen by a watcher (a file system mounted over an empty folder): looked for again.
        QTest::newRow("window shown") << false << std::function<void(PalloStore &)>(&PalloStore::recheckTarget);
        // The attempt looks again; whether it is still refused depends on when the read ends.
        QTest::newRow("change attempted") << false << std::function<void(PalloStore &)>([](PalloStore &store) {
            try {
                store.requireWritable();
            } catch (const StoreError &) {
            }
        });
    }

    void aFolderAwayAtStartIsWaitedFor()
    {
        QFETCH(bool, watch);
        QFETCH(std::function<void(PalloStore &)>, notice);
        SyncedStore synced;
        synced.make({}, false);
        PalloStore::Options options = fastOptions();
        options.watchFolder = watch;
        PalloStore store(synced.data.path(), options);
        QVERIFY(syncWait(store.load()).isEmpty());
        QVERIFY(store.isReadOnly());
        QVERIFY2(store.saveRefusal().contains(synced.sync() + QStringLiteral(", which isn't there.")),
                 qPrintable(store.saveRefusal()));
        QVERIFY(!store.loadWarning().contains(QLatin1String("doesn't hold")));
        QVERIFY_THROWS_EXCEPTION(StoreError, store.requireWritable());
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QVERIFY(synced.linkKept());
        QVERIFY(!QFileInfo::exists(synced.sync()));

        // The folder comes back whole, as a mount does.
        const QString arriving = synced.elsewhere.filePath(QStringLiteral("arriving"));
        QVERIFY(QDir().mkpath(arriving));
        writeBytes(arriving + QLatin1Char('/') + QString::fromLatin1(PalloStore::fileName),
                   StoreFile::encode(recordsAbout({{"a", "synced"}}), StoreFile::Style::compact));
        QVERIFY(QDir().rename(arriving, synced.sync()));
        notice(store);
        QTRY_COMPARE_WITH_TIMEOUT(store.saveRefusal(), QString(), 5000);
        QCOMPARE(store.all().keys(), QStringList{QStringLiteral("a")});
        store.requireWritable();
        syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("ours"); }));
        QVERIFY(synced.linkKept());
        QCOMPARE(synced.onDisk().keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // The synced folder goes away while the store runs: changes are kept here (and in the
    // recovery file), the link stays, and once the folder is back they are saved there, merged
    // with what another writer added meanwhile.
    void aFolderGoneWhileRunningKeepsTheChanges()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"a", "base"}}));
        PalloStore store(synced.data.path(), fastOptions());
        syncWait(store.load());
        const QString away = synced.elsewhere.filePath(QStringLiteral("away"));
        QVERIFY(QDir().rename(synced.sync(), away));

        QSignalSpy refusal(&store, &PalloStore::fileStatusChanged);
        const PalloRecord ours = syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("ours"); }));
        QCOMPARE(store.record(QStringLiteral("b"))->about, ours.about);
        QCOMPARE(refusal.size(), 1);
        QVERIFY2(store.saveRefusal().contains(synced.sync() + QStringLiteral(", which isn't there.")),
                 qPrintable(store.saveRefusal()));
        store.requireWritable(); // changes are still taken
        QVERIFY(synced.linkKept());
        const QString recovery = synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName));
        QCOMPARE(StoreFile::decode(readFile(recovery)).keys(), QStringList{QStringLiteral("b")});

        // Another computer added a record meanwhile; the folder comes back.
        writeBytes(away + QLatin1Char('/') + QString::fromLatin1(PalloStore::fileName),
                   StoreFile::encode(recordsAbout({{"a", "base"}, {"c", "theirs"}}), StoreFile::Style::compact));
        QVERIFY(QDir().rename(away, synced.sync()));
        savedOnceBack(store, synced);
    }

    // While the synced folder is away, a change is saved nowhere but kept in the recovery file by
    // its own save. A look at the file while that save is under way (the watcher's, the window
    // shown) tells nothing of it: the card never says, even for a moment, that quitting would lose
    // changes, and the status heard stays what it was.
    void aLookDuringASaveTellsNoChangeAsKeptNowhere()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"a", "base"}}));
        PalloStore::Options options = fastOptions();
        options.watchFolder = false;
        PalloStore store(synced.data.path(), options);
        syncWait(store.load());
        QVERIFY(QDir().rename(synced.sync(), synced.elsewhere.filePath(QStringLiteral("away"))));
        syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("first"); }));
        const FileStatus away = store.fileStatus();
        QCOMPARE(away.state, FileStatus::State::away);
        QVERIFY(!away.unkept);

        QList<FileStatus> told;
        connect(&store, &PalloStore::fileStatusChanged, this, [&] { told.append(store.fileStatus()); });
        QCoro::Task<PalloRecord> save =
            store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("second"); });
        store.recheckTarget();
        syncWait(std::move(save));
        QCOMPARE(told, QList<FileStatus>());
        QCOMPARE(store.fileStatus(), away);
        const QString recovery = synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName));
        QCOMPARE(StoreFile::decode(readFile(recovery)).value(QStringLiteral("b"))->about, QStringLiteral("second"));
    }

    // The synced file is replaced while the store runs by one it cannot use: a newer version's,
    // something that holds no records, or records cut off mid-transfer. The card says so at once,
    // before anything is changed or saved. Nothing is written over it and the link stays; a change
    // is kept here and in the recovery file (so that quitting loses nothing), and once the file
    // reads again the changes are merged into it.
    void anUnusableSyncedFileKeepsTheChanges_data()
    {
        QTest::addColumn<QByteArray>("unusable");
        QTest::addColumn<QString>("card");
        const QByteArray whole = StoreFile::encode(recordsAbout({{"a", "base"}, {"long", std::string(600, 'x').c_str()}}),
                                                   StoreFile::Style::compact);
        QTest::newRow("newer version")
            << QByteArray(R"({"records":{"a":{"about":"theirs","mood":"glad","schema":9}},"schema":3})")
            << QStringLiteral("was saved by a newer version of Pallo. Your changes are kept");
        QTest::newRow("text") << QByteArray("shopping list\n") << QStringLiteral("can't be read");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("can't be read");
        QTest::newRow("cut off") << whole.left(300) << QStringLiteral("can't be read");
    }

    void anUnusableSyncedFileKeepsTheChanges()
    {
        QFETCH(QByteArray, unusable);
        QFETCH(QString, card);
        SyncedStore synced;
        synced.make(recordsAbout({{"a", "base"}, {"gone", "base"}}));
        PalloStore store(synced.data.path(), fastOptions());
        syncWait(store.load());
        const QString recovery = synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName));
        const QString theirs = synced.sync() + QStringLiteral("/.theirs");
        writeBytes(theirs, unusable);
        QSignalSpy refusal(&store, &PalloStore::fileStatusChanged);
        QSignalSpy written(&store, &PalloStore::writeFinished);
        QVERIFY(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(synced.target()).constData()) == 0);

        QTRY_COMPARE(refusal.size(), 1);
        QVERIFY2(store.saveRefusal().contains(card), qPrintable(store.saveRefusal()));
        // Nothing written (a second look the folder's watcher asks for may try, and be refused).
        for (const QList<QVariant> &attempt : std::as_const(written)) {
            QCOMPARE(attempt.constFirst().toBool(), false);
        }
        QVERIFY(!QFileInfo::exists(recovery));
        syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("ours"); }));
        store.remove(QStringLiteral("gone"));
        try {
            syncWait(store.flush());
            QFAIL("saved over a file the store can't use");
        } catch (const StoreError &error) {
            QVERIFY(error.keepsChanges());
        }
        QVERIFY(store.keepsUnsavedChanges());
        QCOMPARE(store.record(QStringLiteral("b"))->about, QStringLiteral("ours"));
        QCOMPARE(refusal.size(), 1);
        QVERIFY2(store.saveRefusal().contains(card), qPrintable(store.saveRefusal()));
        store.requireWritable(); // changes are still taken
        QVERIFY(synced.linkKept());
        QCOMPARE(readFile(synced.target()), unusable);
        QCOMPARE(StoreFile::decode(readFile(recovery)).keys(), QStringList{QStringLiteral("b")});

        // The file reads again (the sync finished, or the other computer wrote this version's).
        synced.replace(recordsAbout({{"a", "base"}, {"gone", "base"}, {"c", "theirs"}}));
        savedOnceBack(store, synced);
    }

    // A records file that doesn't read at start, wherever the fault lies in it (cut off by a sync
    // under way, one byte wrong inside while whole at both ends, a deep nesting at its start),
    // kept through a link or in place: nothing shown, nothing changed, the link kept. It is read
    // once it reads; or the user starts afresh, which moves the unreadable file aside where it
    // stands and saves there (through the link).
    void aFileThatDoesNotReadAtStartIsNeverWrittenOver_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<bool>("afresh");
        const QByteArray whole = StoreFile::encode(recordsAbout({{"a", "synced"}, {"long", std::string(600, 'x').c_str()}}),
                                                   StoreFile::Style::compact);
        const QByteArray cutOff = whole.left(300);
        const QByteArray broken = brokenInTheMiddle(whole);
        const QByteArray nested = QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("linked, cut off, whole again") << true << cutOff << false;
        QTest::newRow("linked, cut off, start afresh") << true << cutOff << true;
        QTest::newRow("linked, broken in the middle, whole again") << true << broken << false;
        QTest::newRow("linked, broken in the middle, start afresh") << true << broken << true;
        QTest::newRow("linked, deeply nested, start afresh") << true << nested << true;
        QTest::newRow("in place, broken in the middle, whole again") << false << broken << false;
        QTest::newRow("in place, broken in the middle, start afresh") << false << broken << true;
        QTest::newRow("in place, deeply nested, whole again") << false << nested << false;
    }

    void aFileThatDoesNotReadAtStartIsNeverWrittenOver()
    {
        QFETCH(bool, linked);
        QFETCH(QByteArray, damaged);
        QFETCH(bool, afresh);
        SyncedStore synced;
        if (linked) {
            synced.make({});
        }
        // Where the file stands: where the link leads, or in the data folder.
        const QString file = linked ? synced.target() : synced.link();
        const auto put = [&](const QByteArray &bytes) {
            const QString theirs = QFileInfo(file).absolutePath() + QStringLiteral("/.theirs");
            writeBytes(theirs, bytes);
            QVERIFY(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(file).constData()) == 0);
        };
        put(damaged);
        PalloStore store(synced.data.path(), fastOptions());
        QVERIFY(syncWait(store.load()).isEmpty());
        QVERIFY(store.isReadOnly());
        QCOMPARE(store.saveRefusal(), StoreTexts::unreadableAtStartText(StoreTexts::unreadableTargetText(file)));
        QVERIFY(store.canStartAfresh());
        QVERIFY_THROWS_EXCEPTION(StoreError, store.requireWritable());
        store.upsert(sampleRecord(QStringLiteral("new")), QStringLiteral("z"));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QCOMPARE(QFileInfo(synced.link()).isSymLink(), linked);
        QCOMPARE(readFile(file), damaged);
        QCOMPARE(QDir(synced.data.path()).entryList({QStringLiteral("pallo-store.corrupt-*")}), QStringList());

        if (afresh) {
            const QString aside = syncWait(store.startAfresh());
            QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(file).absolutePath());
            QCOMPARE(readFile(aside), damaged);
            QCOMPARE(store.saveRefusal(), QString());
            QVERIFY(store.all().isEmpty());
        } else {
            put(StoreFile::encode(recordsAbout({{"a", "synced"}}), StoreFile::Style::compact));
            store.recheckTarget();
            QTRY_COMPARE(store.saveRefusal(), QString());
            QCOMPARE(store.all().keys(), QStringList{QStringLiteral("a")});
        }
        syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("ours"); }));
        QCOMPARE(QFileInfo(synced.link()).isSymLink(), linked);
        QCOMPARE(StoreFile::decode(readFile(file)).keys(), afresh ? QStringList{QStringLiteral("b")}
                                                                  : (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // A later start finds the copy still there: no sweep takes it.
        if (afresh) {
            PalloStore later(synced.data.path(), fastOptions());
            syncWait(later.load());
            QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList({QStringLiteral("pallo-store.corrupt-*")}, QDir::Files).size(), 1);
        }
    }

    // A records file that turns unreadable while the store runs, one byte wrong inside while whole
    // at both ends (the looks of the folder's watcher, which read only the ends of a file the store
    // wrote, read a changed one whole): the card says so at once, and a change is kept, never
    // written over it.
    void aFileBrokenInTheMiddleWhileRunningIsNeverWrittenOver_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("linked") << true;
        QTest::newRow("in place") << false;
    }

    void aFileBrokenInTheMiddleWhileRunningIsNeverWrittenOver()
    {
        QFETCH(bool, linked);
        SyncedStore synced;
        const PalloStore::Records held = recordsAbout({{"a", "base"}, {"long", std::string(600, 'x').c_str()}});
        const QString file = linked ? synced.target() : synced.link();
        if (linked) {
            synced.make(held);
        } else {
            writeBytes(file, StoreFile::encode(held, StoreFile::Style::compact));
        }
        PalloStore store(synced.data.path(), fastOptions());
        syncWait(store.load());
        QSignalSpy refusal(&store, &PalloStore::fileStatusChanged);
        const QByteArray broken = brokenInTheMiddle(readFile(file));
        const QString theirs = QFileInfo(file).absolutePath() + QStringLiteral("/.theirs");
        writeBytes(theirs, broken);
        QVERIFY(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(file).constData()) == 0);

        QTRY_COMPARE(refusal.size(), 1);
        QCOMPARE(store.saveRefusal(), StoreTexts::changesKeptOrStartAfreshText(
                                          StoreTexts::unreadableTargetText(QFileInfo(file).canonicalFilePath())));
        syncWait(store.mutate(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("ours"); }));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QCOMPARE(readFile(file), broken);
        QCOMPARE(QFileInfo(synced.link()).isSymLink(), linked);
        QVERIFY(store.keepsUnsavedChanges());

        // Started afresh: the file moves aside where it stands, and what is held here is saved.
        const QString aside = syncWait(store.startAfresh());
        QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(file).absolutePath());
        QCOMPARE(readFile(aside), broken);
        QCOMPARE(StoreFile::decode(readFile(file)).keys(),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("long")}));
    }

    // A link in place of the records file that leads to a folder is someone else's: the store
    // shows nothing and saves nothing, and the link stays, until a records file stands there.
    void aLinkToAFolderIsNeverReplaced()
    {
        SyncedStore synced;
        QVERIFY(QDir().mkpath(synced.target()));
        QVERIFY(QFile::link(synced.target(), synced.link()));
        PalloStore store(synced.data.path(), fastOptions());
        QVERIFY(syncWait(store.load()).isEmpty());
        QVERIFY(store.isReadOnly());
        QVERIFY2(store.saveRefusal().contains(QLatin1String("can't be read")), qPrintable(store.saveRefusal()));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QVERIFY(synced.linkKept());
        QVERIFY(QFileInfo(synced.target()).isDir());

        QVERIFY(QDir(synced.target()).removeRecursively());
        writeBytes(synced.target(), StoreFile::encode(recordsAbout({{"a", "synced"}}), StoreFile::Style::compact));
        store.recheckTarget();
        QTRY_COMPARE(store.saveRefusal(), QString());
        QCOMPARE(store.all().keys(), QStringList{QStringLiteral("a")});
        QVERIFY(synced.linkKept());
    }

    // Two computers share the synced file; a record changed on both goes to a conflict file that
    // one of them writes and tells its user of. The other tells its own user as soon as it reads
    // the file; each tells of a conflict file once, also across restarts.
    void aConflictFileIsToldOfOnEachComputer()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"x", "base"}}));
        QTemporaryDir otherHome;
        QVERIFY(QFile::link(synced.target(), otherHome.filePath(QString::fromLatin1(PalloStore::fileName))));
        const auto change = [](PalloStore &store, const QString &id, const QString &about) {
            syncWait(store.mutate(id, [about](PalloRecord &r) { r.about = about; }));
        };
        // What each store told its user of conflict files.
        const auto toldOf = [](const QSignalSpy &spy) {
            QStringList told;
            for (const QList<QVariant> &heard : spy) {
                if (heard.first().toString().contains(QLatin1String("pallo-store.conflict-"))) {
                    told.append(heard.first().toString());
                }
            }
            return told;
        };
        {
            // Here a change waits for its save while the other computer's comes.
            PalloStore::Options slow = fastOptions();
            slow.writeDelay = 1h;
            PalloStore here(synced.data.path(), slow);
            PalloStore there(otherHome.path(), fastOptions());
            syncWait(here.load());
            syncWait(there.load());
            QSignalSpy toldHere(&here, &PalloStore::recordsMerged);
            QSignalSpy toldThere(&there, &PalloStore::recordsMerged);
            PalloRecord x = *here.record(QStringLiteral("x"));
            x.about = QStringLiteral("here");
            here.upsert(x, QStringLiteral("x"));
            change(there, QStringLiteral("x"), QStringLiteral("there"));
            QTRY_COMPARE(synced.conflictFiles().size(), 1);
            QTRY_COMPARE(toldOf(toldHere).size(), 1);
            QVERIFY(!toldOf(toldHere).constFirst().contains(QLatin1String("another computer")));

            QTRY_COMPARE(toldOf(toldThere).size(), 1);
            const QString told = toldOf(toldThere).constFirst();
            QVERIFY2(told.contains(QLatin1String("another computer")) && told.contains(synced.conflictFiles().first()),
                     qPrintable(told));
            change(there, QStringLiteral("y"), QStringLiteral("there"));
            change(there, QStringLiteral("y"), QStringLiteral("there again"));
            change(here, QStringLiteral("z"), QStringLiteral("here"));
            QTRY_COMPARE(here.record(QStringLiteral("y")).value_or(PalloRecord()).about, QStringLiteral("there again"));
            QVERIFY2(toldOf(toldThere).size() == 1, qPrintable(toldOf(toldThere).join(QLatin1Char('|'))));
            QVERIFY2(toldOf(toldHere).size() == 1, qPrintable(toldOf(toldHere).join(QLatin1Char('|'))));
        }
        for (const QString &home : {synced.data.path(), otherHome.path()}) {
            PalloStore restarted(home, fastOptions());
            syncWait(restarted.load());
            QVERIFY2(!restarted.loadWarning().contains(QLatin1String("another computer")),
                     qPrintable(restarted.loadWarning()));
        }
        // A third home reading the file for the first time hears of it at the load.
        QTemporaryDir thirdHome;
        QVERIFY(QFile::link(synced.target(), thirdHome.filePath(QString::fromLatin1(PalloStore::fileName))));
        PalloStore third(thirdHome.path(), fastOptions());
        syncWait(third.load());
        QVERIFY2(third.loadWarning().contains(synced.conflictFiles().first()), qPrintable(third.loadWarning()));
    }

    // Pallo quits while the folder is away: the changes wait in the recovery file, and the next
    // start offers them; merged, they reach the synced file beside what it holds by then. A record
    // removed meanwhile ("Remove Pallo data") stays removed.
    void changesKeptAtQuitAreMergedAtTheNextStart()
    {
        SyncedStore synced;
        synced.make(recordsAbout({{"a", "base"}, {"b", "base"}, {"r", "base"}}));
        const QString away = synced.elsewhere.filePath(QStringLiteral("away"));
        {
            PalloStore store(synced.data.path(), fastOptions());
            syncWait(store.load());
            QVERIFY(QDir().rename(synced.sync(), away));
            store.upsert(sampleRecord(QStringLiteral("ours")), QStringLiteral("a"));
            store.upsert(sampleRecord(QStringLiteral("ours")), QStringLiteral("n"));
            store.remove(QStringLiteral("r"));
            QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
            QCOMPARE(store.recoveryPath(), QString()); // its own changes: nothing to offer
        }
        QVERIFY(synced.linkKept());
        // Meanwhile another writer changed b and a.
        QVERIFY(QDir().rename(away, synced.sync()));
        synced.replace(recordsAbout({{"a", "theirs"}, {"b", "theirs"}, {"r", "base"}}));

        PalloStore store(synced.data.path(), fastOptions());
        syncWait(store.load());
        QCOMPARE(store.recoveryCount(), 3);
        QCOMPARE(store.recoveryPath(), synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName)));
        const QString told = syncWait(store.mergeRecovery());
        QVERIFY2(told.contains(QLatin1String("1 record was changed both here and elsewhere")), qPrintable(told));
        const PalloStore::Records saved = synced.onDisk();
        QCOMPARE(saved.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("n")}));
        QCOMPARE(store.all().keys(), saved.keys());
        QCOMPARE(saved.value(QStringLiteral("a"))->about, QStringLiteral("ours"));
        QCOMPARE(saved.value(QStringLiteral("b"))->about, QStringLiteral("theirs"));
        QCOMPARE(StoreFile::decode(readFile(synced.sync() + QLatin1Char('/') + synced.conflictFiles().value(0)))
                     .value(QStringLiteral("a"))->about,
                 QStringLiteral("theirs"));
        QVERIFY(!QFileInfo::exists(store.recoveryPath()));
        QCOMPARE(store.recoveryCount(), 0);
        QVERIFY(!QFileInfo::exists(synced.data.filePath(QString::fromLatin1(PalloStore::recoveryName))));
    }

    void aReadOnlyRecordsFileMakesTheStoreReadOnly_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("in the folder") << false;
        QTest::newRow("linked from elsewhere") << true;
    }

    void aReadOnlyRecordsFileMakesTheStoreReadOnly()
    {
        QFETCH(bool, linked);
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        const QString path = root.filePath(QString::fromLatin1(PalloStore::fileName));
        const QString file = linked ? elsewhere.filePath(QString::fromLatin1(PalloStore::fileName)) : path;
        const QByteArray original = StoreFile::encode({{QStringLiteral("a"), sampleRecord(QStringLiteral("kept"))}},
                                                      StoreFile::Style::compact);
        writeBytes(file, original);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0400) == 0);
        if (linked) {
            QVERIFY(QFile::link(file, path));
        }

        PalloStore store(root.path(), fastOptions());
        QSignalSpy refusal(&store, &PalloStore::fileStatusChanged);
        QCOMPARE(syncWait(store.load()).value(QStringLiteral("a"))->about, QStringLiteral("kept"));
        QVERIFY(store.isReadOnly());
        QCOMPARE(refusal.count(), 1);
        QVERIFY2(store.saveRefusal().contains(QLatin1String("read-only")), qPrintable(store.saveRefusal()));
        QVERIFY2(store.readOnlyReason().contains(QLatin1String("read-only")), qPrintable(store.readOnlyReason()));
        QVERIFY_THROWS_EXCEPTION(StoreError, store.requireWritable());
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.mutate(QStringLiteral("a"), [](PalloRecord &record) {
                                     record.about = QStringLiteral("changed");
                                 })));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QCOMPARE(readFile(file), original);
        QCOMPARE(posixMode(file), 0400);
        QCOMPARE(QFileInfo(path).isSymLink(), linked);

        // Made writable again, the next load saves as usual.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        syncWait(store.load());
        QVERIFY(!store.isReadOnly());
        syncWait(store.mutate(QStringLiteral("a"), [](PalloRecord &record) { record.about = QStringLiteral("changed"); }));
        QVERIFY(readFile(file).contains("changed"));
        QCOMPARE(QFileInfo(path).isSymLink(), linked);
    }

    void aLockOfNoLiveProcessIsTaken_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // What a kill between creating the lock file and writing into it leaves.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\xff\xfe\x00 not a lock\n");
        QTest::newRow("another host's")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\nPallo\nsomewhere-else.example\n";
        QTest::newRow("a process that is gone") << QByteArray::number(exitedPid()) + "\nPallo\n\n";
    }

    void aLockOfNoLiveProcessIsTaken()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir root;
        const QString lock = root.filePath(QString::fromLatin1(PalloStore::lockName));
        writeBytes(lock, contents);
        QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0644) == 0);
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        QVERIFY2(!store.isReadOnly(), qPrintable(store.readOnlyReason()));
        QCOMPARE(posixMode(lock), 0600);
        QVERIFY(readFile(lock).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
        syncWait(store.mutate(QStringLiteral("a"), [](PalloRecord &) {}));
    }

    void aFolderThatCannotHoldTheLockSaysSo()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QString::fromLatin1(PalloStore::lockName)));
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        QVERIFY(store.isReadOnly());
        QVERIFY2(!store.readOnlyReason().contains(QLatin1String("another copy")),
                 qPrintable(store.readOnlyReason()));
        QVERIFY2(store.readOnlyReason().contains(qt_error_string(EISDIR)),
                 qPrintable(store.readOnlyReason()));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.flush()));
        QCOMPARE(store.lastWriteError(), std::optional(store.readOnlyReason()));
    }

    void foldersArePrivateWhateverTheUmask()
    {
        QTemporaryDir root;
        const mode_t previous = ::umask(0);
        PalloStore fresh(root.filePath(QStringLiteral("a/b/Pallo")), fastOptions());
        syncWait(fresh.load());
        syncWait(fresh.flush());
        ::umask(previous);
        for (const char *folder : {"a", "a/b", "a/b/Pallo"}) {
            QCOMPARE(posixMode(root.filePath(QString::fromLatin1(folder))), 0700);
        }
        QCOMPARE(posixMode(fresh.storePath()), 0600);

        // An existing data folder open to others is closed; its parents are not ours to change.
        const QString open = root.filePath(QStringLiteral("open"));
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("open")));
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
        PalloStore existing(open, fastOptions());
        syncWait(existing.load());
        QCOMPARE(posixMode(open), 0700);
    }

    void aWriteFailureGivesTheSystemsReason()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        store.upsert(sampleRecord(QString(4096, QLatin1Char('x'))), QStringLiteral("a"));
        // A file-size limit (as a full disk) fails the write with the system's own words.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit previous {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        struct rlimit small = previous;
        small.rlim_cur = 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        QString message;
        try {
            syncWait(store.flush());
        } catch (const StoreError &error) {
            message = error.message();
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY2(message.endsWith(qt_error_string(EFBIG)), qPrintable(message));
        QVERIFY(!QFileInfo::exists(store.storePath()));
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QString::fromLatin1(PalloStore::lockName)});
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

    // The log names each value a conversion left out; the user hears that something was.
    void aFirstFormatConversionSaysWhatItLeftOut()
    {
        QTemporaryDir root;
        const QByteArray original =
            readFile(QStringLiteral(PALLO_TEST_DATA "/records/first-format-wrong-types.json"));
        writeBytes(root.filePath(QString::fromLatin1(PalloStore::fileName)), original);
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral(
                               "ada\\.palloData\\.customFields\\.age: .*pallo-store\\.v1\\.backup\\.json")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Left out a value")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Left out a value")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Left out a value")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Left out a value")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Left out a value")));
        PalloStore store(root.path(), fastOptions());
        QCOMPARE(syncWait(store.load()).keys(), (QStringList{QStringLiteral("ada"), QStringLiteral("bo")}));
        QCOMPARE(store.loadWarning(),
                 QStringLiteral("Some of your older data couldn't be converted. The original "
                                "file is kept as pallo-store.v1.backup.json."));
        QCOMPARE(readFile(root.filePath(QStringLiteral("pallo-store.v1.backup.json"))), original);
    }

    void reloadingSavesPendingChangesFirst()
    {
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        store.upsert(sampleRecord(QStringLiteral("unsaved")), QStringLiteral("a"));
        const auto records = syncWait(store.load());
        QCOMPARE(records.value(QStringLiteral("a"))->about, QStringLiteral("unsaved"));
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

    // An import that replaces a record kept unread saves the old text to a file of its own, as
    // storing a record under its id does.
    void importOverAnUnreadableRecordKeepsItsText()
    {
        QTemporaryDir root;
        const QString fixtures = QStringLiteral(PALLO_TEST_DATA "/records/import-over-unreadable/");
        const QByteArray held = readFile(fixtures + QStringLiteral("store.json"));
        writeBytes(root.filePath(QString::fromLatin1(PalloStore::fileName)), held);
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        QCOMPARE(store.unreadableCount(), 1);
        QCOMPARE(syncWait(store.importData(readFile(fixtures + QStringLiteral("import.json")))), 1);
        QCOMPARE(store.unreadableCount(), 0);
        syncWait(store.flush());

        const QString id = QStringLiteral("eds:ada");
        QCOMPARE(StoreFile::decode(readFile(store.storePath())).value(id)->about,
                 QStringLiteral("Imported copy"));
        const QStringList aside =
            QDir(root.path()).entryList({QStringLiteral("pallo-store.unreadable-*.json")});
        QCOMPARE(aside.size(), 1);
        const StoreFile::Contents saved = StoreFile::decodeContents(readFile(root.filePath(aside.first())));
        QCOMPARE(saved.unreadable.keys(), QStringList{id});
        QCOMPARE(saved.unreadable.value(id).json, StoreFile::decodeContents(held).unreadable.value(id).json);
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
        // Neither an endless device nor a FIFO is read (nor waited on).
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.importFile(QStringLiteral("/dev/zero"))));
        const QString fifo = root.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.importFile(fifo)));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.importFile(root.path())));
        QCOMPARE(syncWait(store.importData(QByteArrayLiteral("{\"schema\":2,\"records\":{}}"))), 0);
        QVERIFY(!store.hasPendingWrite());
    }

    void importRefusesANewerVersionsExport_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("the file's schema") << QStringLiteral("newer-file.json");
        QTest::newRow("a record's schema") << QStringLiteral("newer-record.json");
        // Its record does not even read here: the user hears why, not a decoding error.
        QTest::newRow("a record that does not read") << QStringLiteral("newer-unreadable-record.json");
        // In an envelope of this version: only the record says it is newer.
        QTest::newRow("a record that does not read, in a current file")
            << QStringLiteral("newer-record-that-does-not-read.json");
    }

    // An export of a newer version holds what this one does not know ("pronouns"): merging would
    // drop it without a word, so nothing is merged and the refusal says why.
    void importRefusesANewerVersionsExport()
    {
        QFETCH(QString, fixture);
        QTemporaryDir root;
        PalloStore store(root.path(), fastOptions());
        syncWait(store.load());
        const QString path = QStringLiteral(PALLO_TEST_DATA "/records/newer-export/") + fixture;
        for (const bool fromFile : {false, true}) {
            try {
                if (fromFile) {
                    syncWait(store.importFile(path));
                } else {
                    syncWait(store.importData(readFile(path)));
                }
                QFAIL("merged");
            } catch (const StoreError &error) {
                QCOMPARE(error.message(),
                         QStringLiteral("This file was exported by a newer version of Pallo, which keeps things this "
                                        "version doesn't know. Nothing was merged: update Pallo, then import it."));
            }
        }
        QVERIFY(store.all().isEmpty());
        QVERIFY(!store.hasPendingWrite());
        QVERIFY(!store.hasUnsavedChanges());
    }

    void aReadOnlyStoreSaysWhyAndRefusesImports_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("another copy holds the folder")
            << QStringLiteral("other copy")
            << QStringLiteral("Changes aren't saved: another copy of Pallo is using your data. Quit both copies, "
                              "then open Pallo again.");
        QTest::newRow("the folder cannot hold the lock")
            << QStringLiteral("folder") << QStringLiteral("Changes aren't saved: Pallo can't write to its data folder %1.");
        QTest::newRow("a newer version's file")
            << QStringLiteral("newer")
            << QStringLiteral("Changes aren't saved: this data was saved by a newer version of Pallo.");
        QTest::newRow("the file could not be read")
            << QStringLiteral("unreadable") << QStringLiteral("Changes aren't saved: Pallo's data file couldn't be read.");
    }

    // Why nothing is saved is said in the user's words, announced when a load finds it, and an
    // import is refused with it ("Merged 1 record." would be a success that never reaches the disk).
    void aReadOnlyStoreSaysWhyAndRefusesImports()
    {
        QFETCH(QString, situation);
        QFETCH(QString, refusal);
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(PalloStore::fileName));
        std::unique_ptr<PalloStore> owner;
        if (situation == u"other copy") {
            owner = std::make_unique<PalloStore>(root.path(), fastOptions());
            syncWait(owner->load());
        } else if (situation == u"folder") {
            QVERIFY(QDir(root.path()).mkdir(QString::fromLatin1(PalloStore::lockName)));
            refusal = refusal.arg(QDir::toNativeSeparators(root.path()));
        } else if (situation == u"newer") {
            writeBytes(path, QByteArrayLiteral("{\"schema\":3,\"records\":{}}"));
        } else {
            QVERIFY(QDir(root.path()).mkdir(QString::fromLatin1(PalloStore::fileName)));
        }
        const QByteArray before = readFile(path);

        PalloStore store(root.path(), fastOptions());
        QCOMPARE(store.saveRefusal(), QString());
        store.requireWritable(); // not loaded yet: nothing known against writing
        QSignalSpy announced(&store, &PalloStore::fileStatusChanged);
        try {
            syncWait(store.load());
        } catch (const StoreError &) {
            QCOMPARE(situation, QStringLiteral("unreadable"));
        }
        QCOMPARE(store.saveRefusal(), refusal);
        QCOMPARE(announced.size(), 1);
        try {
            store.requireWritable();
            QFAIL("writable");
        } catch (const StoreError &error) {
            QCOMPARE(error.message(), refusal);
        }

        PalloStore::Records incoming;
        incoming.insert(QStringLiteral("a"), sampleRecord(QStringLiteral("imported")));
        const QByteArray document = StoreFile::encode(incoming, StoreFile::Style::prettySorted);
        try {
            syncWait(store.importData(document));
            QFAIL("imported");
        } catch (const StoreError &error) {
            QCOMPARE(error.message(), refusal);
        }
        const QString exported = root.filePath(QStringLiteral("export.json"));
        writeBytes(exported, document);
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.importFile(exported)));
        QVERIFY(!store.record(QStringLiteral("a")));
        QVERIFY(!store.hasUnsavedChanges());
        QCOMPARE(readFile(path), before);

        // Loading again with the cause gone announces that saving works again.
        if (situation == u"other copy") {
            owner.reset();
            syncWait(store.load());
            QCOMPARE(store.saveRefusal(), QString());
            QCOMPARE(announced.size(), 2);
            QCOMPARE(syncWait(store.importData(document)), 1);
        }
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
        QCOMPARE(seen.value(QStringLiteral("a"))->about, QStringLiteral("owner"));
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
