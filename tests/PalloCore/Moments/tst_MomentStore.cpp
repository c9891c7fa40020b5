/*
 * Exercises MomentStore against real files in a temporary folder: decoding and encoding, saving on
 * update, merging with another writer's save, links, damaged or oversized files and recovery after
 * a restart. The helpers build candidates and moment-file JSON from fixed values, so a test can
 * alter one part and compare whole states. Most tests put bytes at `path()`, run a store on it,
 * then read the file back on their own to see that memory and disk agree. The `data` folder is
 * wiped before each test, so no test may count on a file left by another.
 */
#include "PalloCore/Common/StoreError.h"
#include "PalloCore/Moments/MomentStore.h"

#include "MomentFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {
// Times hang together around `fixedNow()`: the event ended an hour before it, lasted 30 minutes
// and expires 48 hours (172800 s) after its end. `createdAt` carries an extra 500 ms so that a
// loss of fractions shows in a comparison. Candidates made here share the series alias `series-2`,
// so stopping that series would hit them all.
MomentCandidate sampleCandidate(const QString &id, const QStringList &aliases = {})
{
    const QDateTime end = fixedNow().addSecs(-3600);
    return MomentCandidate(id, QSet<QString>(aliases.cbegin(), aliases.cend()), QStringLiteral("work"),
                           QStringLiteral("ada"), QStringLiteral("Coffee"), end.addSecs(-1800), end,
                           fixedNow().addMSecs(500), end.addSecs(172800), QStringLiteral("series"),
                           {QStringLiteral("series-2")});
}

// Creates missing parent folders and replaces what the file held. The bytes are flushed when
// `file` goes out of scope, so they are on disk once this returns. A failed QVERIFY leaves only
// this helper; the calling test is marked failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// `extra` is pasted in after the last member, so it must start with a comma, as in `,"note":1`.
// `without` drops one member by name. The defaults obey the same 48-hour span as
// `sampleCandidate`: 3600.5 + 172800 = 176400.5.
QByteArray candidateJson(const QByteArray &extra = {}, const QByteArray &without = {})
{
    QByteArray object = R"({"id":"a","aliases":["a","b"],"calendarID":"work","profileID":"ada",)"
                        R"("eventTitle":"Coffee","startDate":0,"endDate":3600.5,"createdAt":0,)"
                        R"("expiresAt":176400.5,"seriesAliases":[],"status":"pending")";
    if (!without.isEmpty()) {
        // Cuts from the quoted name through the next comma, so `seriesAliases` takes
        // `"seriesAliases":[],` with it and leaves valid JSON. This holds only for a member whose
        // value contains no comma and which is not the last: `aliases` and `status` can't be
        // dropped this way. The leading quote keeps `aliases` from matching inside
        // `seriesAliases`.
        const qsizetype at = object.indexOf("\"" + without + "\":");
        const qsizetype end = object.indexOf(',', at);
        object.remove(at, end - at + 1);
    }
    return object + extra + "}";
}

// `pending` is the inside of the array, so empty bytes give an empty list. `rest` must supply the
// remaining top-level members itself, since passing it replaces both defaults.
QByteArray fileWith(const QByteArray &pending, const QByteArray &rest = R"("suppressed":{},"excludedSeries":[])")
{
    return R"({"pending":[)" + pending + "]," + rest + "}";
}

// Writes `bytes` beside `path` and renames them over it, as another computer's save arrives
// through a sync client.
void renameInto(const QString &path, const QByteArray &bytes)
{
    const QString incoming = path + QStringLiteral(".incoming");
    writeFile(incoming, bytes);
    // QFile::rename refuses to overwrite an existing file, so when `path` exists the first attempt
    // fails and the old file is removed before the second one.
    QVERIFY(QFile::rename(incoming, path) || (QFile::remove(path) && QFile::rename(incoming, path)));
}

// Takes the suppressed entries first, unlike the order of State's own members, because most merge
// rows are about them; the aggregate below puts them back in the order pending, suppressed,
// excludedSeries.
MomentStore::State suppressing(const QHash<QString, MomentStatus> &suppressed,
                               const QList<MomentCandidate> &pending = {},
                               const QList<QSet<QString>> &excludedSeries = {})
{
    return MomentStore::State{pending, suppressed, excludedSeries};
}

// A candidate of its own series.
MomentCandidate single(const QString &id)
{
    MomentCandidate candidate = sampleCandidate(id, {id});
    // Replaces the shared `series-2`, so that excluding the series of `a` leaves `b` pending. The
    // merge rows depend on this.
    candidate.seriesAliases = {QStringLiteral("series-") + id};
    return candidate;
}
} // namespace

// Lets QtTest carry a State in a data column. It has to stand at global scope and before the first
// `addColumn<MomentStore::State>`.
Q_DECLARE_METATYPE(MomentStore::State)

// The moment file: its strict format, commit-after-write and what happens to a damaged file.
class TestMomentStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name = QStringLiteral("calendar-moments.json")) const
    {
        return QDir(m_dir.path()).filePath(QStringLiteral("data/") + name);
    }

private Q_SLOTS:
    // QtTest runs this before each test function and each data row. It removes the folder without
    // making it again, so tests start with no `data` folder at all; the checks that a store
    // creates it, or leaves the disk alone, rest on that.
    void init()
    {
        QDir(QDir(m_dir.path()).filePath(QStringLiteral("data"))).removeRecursively();
    }

    void roundTripsThroughTheFile()
    {
        MomentStore store(path());
        // No load comes first: an update on a fresh store with no file starts from an empty state
        // and writes the result.
        store.update([](MomentStore::State &state) {
            state.pending = {sampleCandidate("one", {"x"})};
            state.suppressed = {{"gone", MomentStatus::dismissed}, {"old", MomentStatus::expired}};
            state.excludedSeries = {{"s1", "s2"}};
        });
        QVERIFY(QFileInfo::exists(path())); // the folder was created
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The encoding is a single line.
        QVERIFY(!bytes.contains('\n'));
        MomentStore reread(path());
        reread.load();
        QCOMPARE(reread.state(), store.state());
        // Checks the 500 ms by itself: a format that kept whole seconds would bring back
        // `fixedNow()` here.
        QCOMPARE(reread.state().pending.first().createdAt, fixedNow().addMSecs(500));
    }

    void readsStrictly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::newRow("valid") << fileWith(candidateJson()) << true;
        // Unknown members are skipped at both levels, `note` in the candidate and `v` beside the
        // lists, while the known ones, here not empty, must still be well formed.
        QTest::newRow("extra members ignored")
            << fileWith(candidateJson(R"(,"note":1)"), R"("suppressed":{"k":"saved"},"excludedSeries":[["s"]],"v":2)")
            << true;
        // An explicit null counts the same as leaving `seriesHash` out, which the valid row does.
        QTest::newRow("null seriesHash") << fileWith(candidateJson(R"(,"seriesHash":null)")) << true;
        QTest::newRow("no excludedSeries") << QByteArray(R"({"pending":[],"suppressed":{}})") << false;
        QTest::newRow("no seriesAliases") << fileWith(candidateJson({}, "seriesAliases")) << false;
        // The closing brace in the pattern ties the replacement to the end of the candidate, where
        // `status` is the last member.
        QTest::newRow("unknown status") << fileWith(candidateJson().replace("pending\"}", "later\"}")) << false;
        QTest::newRow("unknown suppressed status")
            << fileWith({}, R"("suppressed":{"k":"gone"},"excludedSeries":[])") << false;
        QTest::newRow("date as text") << fileWith(candidateJson().replace("\"startDate\":0", "\"startDate\":\"0\""))
                                      << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
    }
    void readsStrictly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        writeFile(path(), bytes);
        MomentStore store(path());
        // A file that cannot be decoded is never written over nor moved: every call fails, as for a
        // file cut off, until it reads.
        const QStringList names = QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        if (loads) {
            store.load();
            QVERIFY(store.isLoaded());
            QCOMPARE(names, QStringList{"calendar-moments.json"});
            return;
        }
        // The failure has to be a StoreError whose message says the file can't be read. QFAIL
        // returns at once, so a load that wrongly succeeds never reaches the checks below.
        try {
            store.load();
            QFAIL("a file that doesn't read was taken for an empty one");
        } catch (const StoreError &error) {
            QVERIFY2(error.message().contains(QLatin1String("can't be read")), qPrintable(error.message()));
        }
        QVERIFY(!store.isLoaded());
        // clearPending needs the current state, so on a store that isn't loaded it tries the file
        // again and passes the failure on. Otherwise it would save an empty state over the bytes
        // still there.
        QVERIFY_THROWS_EXCEPTION(StoreError, store.clearPending());
        // `names` was listed before the load, so a copy, a renamed original or a hidden temporary
        // file left behind would show as a difference.
        QCOMPARE(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden), names);
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        file.close();
        // Once it reads, it is taken.
        writeFile(path(), MomentStore::encode({}));
        // No explicit load: a failed load isn't remembered, and the next call that needs the state
        // reads the file afresh.
        store.clearPending();
        QVERIFY(store.isLoaded());
    }

    void decodedValues()
    {
        const MomentStore::State state = MomentStore::decode(
            fileWith(candidateJson(R"(,"seriesHash":"s")"), R"("suppressed":{},"excludedSeries":[["b","a","b"]])"));
        const MomentCandidate &c = state.pending.first();
        // Dates are seconds counted from the start of 2001 in UTC. So 0 is midnight on 1 January
        // 2001, and 3600.5 is one hour and 500 ms later.
        QCOMPARE(c.startDate, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(c.endDate, QDateTime(QDate(2001, 1, 1), QTime(1, 0, 0, 500), Qt::UTC));
        QCOMPARE(c.seriesHash, QStringLiteral("s"));
        QCOMPARE(c.aliases, (QSet<QString>{"a", "b"}));
        // The file lists `b`, `a`, `b`; as a set the repeat collapses and the order is lost.
        QCOMPARE(state.excludedSeries, (QList<QSet<QString>>{{"a", "b"}}));
        // Alias order in the file does not matter.
        const MomentStore::State swapped = MomentStore::decode(
            fileWith(candidateJson(R"(,"seriesHash":"s")").replace(R"(["a","b"])", R"(["b","a"])"),
                     R"("suppressed":{},"excludedSeries":[["b","a","b"]])"));
        QCOMPARE(swapped.pending.first(), c);
        // Equal candidates must hash alike, or hashed containers would treat the same moment as
        // two when only the order of its aliases differs.
        QCOMPARE(qHash(swapped.pending.first()), qHash(c));
    }

    // A write that fails (a folder where the file goes: the atomic replacement fails, for any user,
    // as on a full or read-only disk): the change is kept, said, and saved with the next one.
    void aFailedWriteKeepsTheChange()
    {
        MomentStore store(path());
        store.update([](MomentStore::State &state) { state.suppressed.insert("a", MomentStatus::saved); });
        QVERIFY(QFile::remove(path()));
        // The first update succeeded, so the store holds a state it has written. With its file
        // gone and a folder of the same name in place, the next save can't put its file there.
        QVERIFY(QDir().mkpath(path()));
        store.update([](MomentStore::State &state) { state.suppressed.insert("b", MomentStatus::saved); });
        QVERIFY(!store.fileStatus().problem.isEmpty());
        QVERIFY(QFileInfo::exists(path(QStringLiteral("calendar-moments.recovery.json"))));
        QVERIFY(QDir(path()).removeRecursively());
        store.update([](MomentStore::State &state) { state.suppressed.insert("c", MomentStatus::saved); });
        QCOMPARE(store.fileStatus().problem, QString());
        // `a` was saved before the failure, `b` only reached memory and the recovery file, and `c`
        // is new. All three must be there: the missing file isn't taken as someone having removed
        // `a`.
        QCOMPARE(QSet<QString>(store.state().suppressed.keyBegin(), store.state().suppressed.keyEnd()),
                 (QSet<QString>{"a", "b", "c"}));
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(MomentStore::decode(file.readAll()).suppressed.size(), 3);
    }

    void aFileOverTheLimitIsRefusedAndKept_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("loads");
        // 8 MiB: years of moments, read in a moment; a bigger file is no moment file of ours.
        QTest::newRow("at the limit") << qint64(8 * 1024 * 1024) << true;
        QTest::newRow("one byte over") << qint64(8 * 1024 * 1024 + 1) << false;
    }
    void aFileOverTheLimitIsRefusedAndKept()
    {
        QFETCH(qint64, size);
        QFETCH(bool, loads);
        QByteArray bytes = fileWith(candidateJson());
        // Trailing spaces are legal after a JSON document, so the content decodes in both rows and
        // the size alone decides: 8388608 bytes load, 8388609 don't.
        bytes.append(QByteArray(size - bytes.size(), ' '));
        writeFile(path(), bytes);
        MomentStore store(path());
        if (loads) {
            store.load();
            QCOMPARE(store.state().pending.size(), 1);
            return;
        }
        QVERIFY_THROWS_EXCEPTION(StoreError, store.load());
        // The background load must apply the same limit as the direct one, and neither refusal may
        // leave the store marked as loaded.
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(store.loadInBackground()));
        QVERIFY_THROWS_EXCEPTION(StoreError, store.clearPending());
        QVERIFY(!store.isLoaded());
        QCOMPARE(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"calendar-moments.json"});
        QCOMPARE(QFileInfo(path()).size(), size);
        store.deleteFile(); // what disconnecting the calendar does: usable again
        store.clearPending();
        // The padded file is gone and clearPending has written a new one holding an empty state,
        // so a few dozen bytes stand where more than 8 MiB did.
        QVERIFY(QFileInfo(path()).size() < 200);
    }

    // The background load reads and decodes on the store's worker, moves an undecodable file aside
    // there too, and never overrides a state that a load or a delete decided meanwhile.
    void loadsInTheBackground()
    {
        writeFile(path(), fileWith(candidateJson()));
        QThread *readOn = nullptr;
        // The callback runs where the file is read and notes that thread. `readOn` is declared
        // before the store, as the callback holds a reference to it, and the pointer is only
        // compared, never followed.
        MomentStore store(path(), MomentStore::defaultMaximumFileBytes, [&readOn] { readOn = QThread::currentThread(); });
        syncWait(store.loadInBackground());
        // A null `readOn` would mean the callback never ran, so it is checked before the
        // comparison.
        QVERIFY(readOn && readOn != QThread::currentThread());
        QVERIFY(store.isLoaded());
        QCOMPARE(store.state().pending.size(), 1);

        // A file that doesn't read fails the load there too, and stays as it is.
        writeFile(path(), "{");
        MomentStore damaged(path());
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(damaged.loadInBackground()));
        QVERIFY(!damaged.isLoaded());
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{"));
        file.close();

        writeFile(path(), fileWith(candidateJson()));
        MomentStore deleted(path());
        QCoro::Task<void> loading = deleted.loadInBackground();
        // The load has been started but not awaited, and the delete settles the state in between.
        // When the load then finishes, the candidate it may have read must not come back: the
        // state stays empty.
        deleted.deleteFile();
        syncWait(std::move(loading));
        QCOMPARE(deleted.state(), MomentStore::State());
    }

    void loadsOnce()
    {
        writeFile(path(), fileWith({}));
        MomentStore store(path());
        store.load();
        writeFile(path(), fileWith(candidateJson()));
        // Once loaded, a second load does nothing, so the candidate written in between isn't seen.
        // Changes by others come in through `update` instead, which merges them before saving.
        store.load();
        QVERIFY(store.state().pending.isEmpty());
    }

    void deleteResets()
    {
        MomentStore store(path());
        // Deleting is a decision about the state, not just about the file: afterwards the store
        // counts as loaded and empty, and can be updated without reading anything.
        store.deleteFile(); // no file: still resets
        QVERIFY(store.isLoaded());
        store.update([](MomentStore::State &state) { state.excludedSeries.append({"s"}); });
        store.deleteFile();
        QVERIFY(!QFileInfo::exists(path()));
        QCOMPARE(store.state(), MomentStore::State());
    }

    // The moment file kept in a synced folder through a symbolic link: the link stays, writes and
    // a delete reach the moment file it leads to. Where the link leads nowhere, or to a file that
    // holds no moments (cut off by a sync under way, someone else's), nothing is read, changed or
    // written until the file reads; the link is never replaced.
    void aLinkLeadsToTheMomentFile_data()
    {
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<QByteArray>("atFirst");
        QTest::newRow("a moment file") << QStringLiteral("calendar-moments.json") << fileWith(candidateJson());
        QTest::newRow("a damaged moment file") << QStringLiteral("calendar-moments.json") << QByteArray("{");
        QTest::newRow("someone else's file") << QStringLiteral("notes.txt") << QByteArray("{ not moments");
        // The synced folder is not there yet.
        QTest::newRow("missing") << QStringLiteral("calendar-moments.json") << QByteArray();
    }
    void aLinkLeadsToTheMomentFile()
    {
        QFETCH(QString, targetName);
        // A null array stands for a target that doesn't exist, which is different from an empty
        // file. The checks below branch on `isNull()`, so the `missing` row must keep
        // `QByteArray()`.
        QFETCH(QByteArray, atFirst);
        QTemporaryDir folder;
        const QDir synced(folder.filePath(QStringLiteral("Synced")));
        const QString target = synced.filePath(targetName);
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        // The link may be made before its target exists; in the `missing` row it leads nowhere
        // until the file is written further down.
        QVERIFY(QFile::link(target, path()));
        const auto read = [](const QString &file) {
            QFile opened(file);
            return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
        };
        const QByteArray moments = fileWith(candidateJson());

        MomentStore store(path());
        // Only the rows that start unreadable go through the failing phase. The `a moment file`
        // row skips it, and its file is first written below, before its first load.
        if (atFirst != moments) {
            if (!atFirst.isNull()) {
                writeFile(target, atFirst);
            }
            try {
                store.load();
                QFAIL("loaded");
            } catch (const StoreError &error) {
                QVERIFY2(error.keepsChanges(), qPrintable(error.message()));
                QCOMPARE(error.isLinkTargetMissing(), atFirst.isNull());
                // For a link that leads nowhere the error names the absent folder; for a file that
                // doesn't read it names the link's target, not the link.
                QCOMPARE(error.missing(), atFirst.isNull() ? synced.path() : target);
            }
            QVERIFY_THROWS_EXCEPTION(StoreError, store.clearPending());
            QVERIFY(!store.isLoaded());
            QVERIFY(QFileInfo(path()).isSymLink());
            if (atFirst.isNull()) {
                // The store must not create the synced folder itself: while it is away, a new one
                // in its place would hide that and take a fresh file.
                QVERIFY(!synced.exists());
            } else {
                QCOMPARE(read(target), atFirst);
                QCOMPARE(synced.entryList(QDir::Files | QDir::Hidden), QStringList{targetName});
            }
        }
        // The folder is back, or the file whole again: its moments are read, and the store carries on.
        writeFile(target, moments);
        // The same store object is used again, so an earlier failed load must not block this one.
        store.load();
        QCOMPARE(store.state().pending.size(), 1);
        store.update([](MomentStore::State &state) { state.suppressed.insert("k", MomentStatus::saved); });

        QVERIFY(QFileInfo(path()).isSymLink());
        QCOMPARE(MomentStore::decode(read(target)).suppressed.value("k"), MomentStatus::saved);
        // The helper wrote the target with default permissions. After the store's save neither the
        // group nor others may read it, so the restriction has to reach the file behind the link.
        QCOMPARE(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Nothing but the link in the data folder, nothing but the file beside the file.
        QCOMPARE(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"calendar-moments.json"});
        QCOMPARE(synced.entryList(QDir::Files | QDir::Hidden), QStringList{targetName});

        // What disconnecting the calendar does: the file the link leads to is emptied, the link stays.
        store.deleteFile();
        QVERIFY(QFileInfo(path()).isSymLink());
        // Behind a link, deleting writes an empty state into the target instead of removing it, so
        // the link still leads to a file that loads. Without a link the file itself goes, as
        // `deleteResets` checks.
        QCOMPARE(MomentStore::decode(read(target)), MomentStore::State());
    }

    // Another writer saved the file since this store last wrote it: its changes are merged with
    // this one, three-way against what this store last wrote, and both reach the file.
    void takesInAnotherWritersChanges_data()
    {
        QTest::addColumn<MomentStore::State>("base");
        QTest::addColumn<MomentStore::State>("ours");
        QTest::addColumn<MomentStore::State>("theirs");
        QTest::addColumn<MomentStore::State>("merged");
        const auto dismissed = MomentStatus::dismissed;
        const auto saved = MomentStatus::saved;
        const MomentCandidate a = single("a");
        const MomentCandidate b = single("b");
        const MomentCandidate c = single("c");
        MomentCandidate aGrown = a;
        // Gives our side a real change to `a` against the base, so the row shows what happens when
        // a refreshed candidate meets a dismissal.
        aGrown.aliases.insert("a-moved");

        // Ours dismissed `b` and theirs `a`. Each dropped candidate is gone from one side, so
        // neither stays pending, and both dismissals are kept.
        QTest::newRow("each side dismisses one")
            << suppressing({}, {a, b}) << suppressing({{"b", dismissed}}, {a})
            << suppressing({{"a", dismissed}}, {b}) << suppressing({{"a", dismissed}, {"b", dismissed}});
        // We left `x` as it was in the base, so their removal of it counts, while our new `z` is
        // added: `y` and `z` remain.
        QTest::newRow("their undo is kept where we left it alone")
            << suppressing({{"x", dismissed}, {"y", dismissed}})
            << suppressing({{"x", dismissed}, {"y", dismissed}, {"z", dismissed}})
            << suppressing({{"y", dismissed}}) << suppressing({{"y", dismissed}, {"z", dismissed}});
        // Both sides changed both keys: they removed `x` and turned `y` to expired, we set both to
        // saved. In such a conflict our value wins, even over a removal.
        QTest::newRow("ours where both changed an identity")
            << suppressing({{"x", dismissed}, {"y", dismissed}})
            << suppressing({{"x", saved}, {"y", saved}})
            << suppressing({{"y", MomentStatus::expired}}) << suppressing({{"x", saved}, {"y", saved}});
        // They still have `x` only because they never touched it, so our removal holds; their new
        // `w` comes in.
        QTest::newRow("our undo is kept")
            << suppressing({{"x", dismissed}}) << suppressing({}) << suppressing({{"x", dismissed}, {"w", saved}})
            << suppressing({{"w", saved}});
        QTest::newRow("series cleared here, one stopped there")
            << suppressing({}, {}, {{"s1"}}) << suppressing({}) << suppressing({}, {}, {{"s1"}, {"s2"}})
            << suppressing({}, {}, {{"s2"}});
        // The two sets share `s2`, so they name one series and are joined into a single set, not
        // listed side by side.
        QTest::newRow("the same series stopped on both sides")
            << suppressing({}) << suppressing({}, {}, {{"s1", "s2"}}) << suppressing({}, {}, {{"s2", "s3"}})
            << suppressing({}, {}, {{"s1", "s2", "s3"}});
        // A dismissal beats a refresh: although `a` gained an alias here, it leaves pending. `b`
        // is unchanged on both sides and `c` is new here, so both stay.
        QTest::newRow("refreshed here, dismissed there")
            << suppressing({}, {a, b}) << suppressing({}, {aGrown, b, c}) << suppressing({{"a", dismissed}}, {b})
            << suppressing({{"a", dismissed}}, {b, c});
        // Taking over their excluded series also filters pending, so `a` goes although we kept it.
        // `b` has a series alias of its own and stays.
        QTest::newRow("a series stopped there")
            << suppressing({}, {a}) << suppressing({}, {a, b})
            << suppressing({}, {}, {a.seriesAliases}) << suppressing({}, {b}, {a.seriesAliases});
    }
    void takesInAnotherWritersChanges()
    {
        QFETCH(MomentStore::State, base);
        QFETCH(MomentStore::State, ours);
        QFETCH(MomentStore::State, theirs);
        QFETCH(MomentStore::State, merged);
        MomentStore store(path());
        // This save sets the common ancestor: the store later compares both sides with what it
        // wrote here.
        store.update([&](MomentStore::State &state) { state = base; });
        // Pallo on another computer, which read this store's file: its save descends from it.
        QFile written(path());
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The lineage puts the new write's name before the names already in the store's file. That
        // marks the other save as made from ours, so a difference from the base reads as a change
        // by them.
        renameInto(path(), MomentStore::encode(theirs, QStringList{QStringLiteral("their-write")} +
                                                           MomentStore::decodeLineage(written.readAll())));

        // The lambda replaces the whole state with ours and knows nothing of theirs. Their part
        // can only come from the store noticing the changed file and merging it, and the result
        // must be the same in memory and on disk.
        store.update([&](MomentStore::State &state) { state = ours; });
        QCOMPARE(store.state(), merged);
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(MomentStore::decode(file.readAll()), merged);
    }

    // Changed under the store into something that holds no moments (cut off by a sync under way):
    // never written over, whether a link leads to it or it stands in place. The change is kept (in
    // memory and in the recovery file) until it reads.
    void aChangedFileThatDoesNotReadIsNotWrittenOver_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("through a link") << true;
        QTest::newRow("a file of its own") << false;
    }
    void aChangedFileThatDoesNotReadIsNotWrittenOver()
    {
        QFETCH(bool, throughLink);
        QTemporaryDir synced;
        const QString target = throughLink ? synced.filePath(QStringLiteral("calendar-moments.json")) : path();
        writeFile(target, fileWith({}));
        if (throughLink)
            QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()) && QFile::link(target, path()));
        MomentStore store(path());
        store.load();
        // Forty bytes end right after `"b"` in the alias list, leaving the brackets open, so this
        // can't decode.
        const QByteArray cutOff = fileWith(candidateJson()).left(40);
        renameInto(target, cutOff);

        const auto dismiss = [](MomentStore::State &state) { state.suppressed.insert("b", MomentStatus::dismissed); };
        const QDir folder = QFileInfo(target).dir();
        // Unlike on a store that never loaded, the update doesn't throw here: the state is known,
        // so the change is taken in memory and the trouble is reported through `fileStatus()`.
        store.update(dismiss);
        QCOMPARE(store.state().suppressed.value("b"), MomentStatus::dismissed);
        QVERIFY(store.fileStatus().problem.contains(QLatin1String("can't be read")));
        QCOMPARE(QFileInfo(path()).isSymLink(), throughLink);
        QVERIFY(folder.entryList({QStringLiteral("calendar-moments.corrupt-*")}, QDir::Files).isEmpty());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), cutOff);
        // The recovery file lies beside `path()`, which is the link's folder and not the target's,
        // so it stays within reach when a synced folder goes away.
        QVERIFY(QFileInfo::exists(QFileInfo(path()).dir().filePath(QStringLiteral("calendar-moments.recovery.json"))));
    }

    // A moment handled while the synced folder is away, and Pallo quit before it came back: the next
    // start offers it, and merges it with what another computer saved there meanwhile; removals as
    // made.
    void changesKeptWhileAwaySurviveARestart()
    {
        QTemporaryDir synced;
        const QString folder = synced.filePath(QStringLiteral("Sync"));
        const QString target = folder + QStringLiteral("/calendar-moments.json");
        QVERIFY(QDir().mkpath(folder));
        writeFile(target, fileWith({}, R"("suppressed":{"gone":"dismissed","kept":"saved"},"excludedSeries":[])"));
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()) && QFile::link(target, path()));
        {
            MomentStore store(path());
            store.load();
            // The link now leads nowhere, so the update below can't be saved. Its two changes, one
            // added and one removed, go to the recovery file, and the end of this block stands for
            // quitting.
            QVERIFY(QDir(folder).removeRecursively());
            store.update([](MomentStore::State &state) {
                state.suppressed.insert("ours", MomentStatus::dismissed);
                state.suppressed.remove("gone");
            });
            QVERIFY(!store.fileStatus().problem.isEmpty());
        }
        QVERIFY(QDir().mkpath(folder));
        writeFile(target,
                  fileWith({}, R"("suppressed":{"gone":"dismissed","kept":"saved","theirs":"saved"},"excludedSeries":[])"));

        MomentStore reopened(path());
        int told = 0;
        // Registered before the load, so that the notice about recovered changes is counted; one
        // load must tell the observer exactly once.
        reopened.observeFileStatus([&told] { ++told; });
        reopened.load();
        // Two entries changed: one handled, one removed.
        QCOMPARE(reopened.fileStatus().recovered, 2);
        QCOMPARE(told, 1);
        // Loading only offers the recovered changes. Until mergeRecovery is called the state is
        // what the file holds, so `gone` is still dismissed.
        QCOMPARE(reopened.state().suppressed.value("gone"), MomentStatus::dismissed);
        reopened.mergeRecovery();
        QCOMPARE(reopened.fileStatus().recovered, 0);
        const QHash<QString, MomentStatus> expected{
            {"kept", MomentStatus::saved}, {"theirs", MomentStatus::saved}, {"ours", MomentStatus::dismissed}};
        // Relative to what the first store had loaded, we removed `gone` and added `ours`, while
        // the other side added `theirs`. A plain union would have brought `gone` back.
        QCOMPARE(reopened.state().suppressed, expected);
        QVERIFY(QFileInfo(path()).isSymLink());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(MomentStore::decode(file.readAll()).suppressed, expected);
        // Once its changes are in the moment file the recovery file must go, or the next start
        // would offer them again.
        QVERIFY(!QFileInfo::exists(QFileInfo(path()).dir().filePath(QStringLiteral("calendar-moments.recovery.json"))));
    }

    void withoutAFileNothingTouchesTheDisk()
    {
        MomentStore store;
        store.update([](MomentStore::State &state) { state.suppressed.insert("a", MomentStatus::saved); });
        store.clearPending();
        QCOMPARE(store.state().suppressed.value("a"), MomentStatus::saved);
        // A store without a path keeps its state in memory only. `init` removed the folder, so
        // finding it here would mean something was written.
        QVERIFY(!QFileInfo::exists(QFileInfo(path()).absolutePath()));
    }

    void mergeKeepsIdentityAndSuppresses()
    {
        MomentStore::State state;
        MomentCandidate earlier = sampleCandidate("old-id", {"shared"});
        earlier.createdAt = fixedNow().addDays(-1);
        state.pending = {earlier};
        state.suppressed.insert("dismissed-key", MomentStatus::dismissed);
        state.suppressed.insert("expired-key", MomentStatus::expired);
        state.excludedSeries = {{"stopped"}};

        MomentCandidate rediscovered = sampleCandidate("new-id", {"shared"});
        MomentCandidate inTimeline = sampleCandidate("t", {"timeline-key"});
        MomentCandidate both = sampleCandidate("d", {"dismissed-key", "expired-key"});
        MomentCandidate stopped = sampleCandidate("s");
        stopped.seriesAliases = {"stopped"};
        // Four candidates go in and one stays pending. The first shares an alias with the known
        // candidate, the second is in the timeline, the third carries suppressed keys and the
        // fourth belongs to an excluded series.
        MomentStore::applyMerge(state, {rediscovered, inTimeline, both, stopped}, {"timeline-key"});

        QCOMPARE(state.pending.size(), 1);
        // A match on one shared alias is enough to be the same moment. The earlier id and creation
        // time survive and the aliases of both are joined, so a rediscovered moment doesn't appear
        // as a new one.
        QCOMPARE(state.pending.first().id, QStringLiteral("old-id"));
        QCOMPARE(state.pending.first().createdAt, earlier.createdAt);
        QCOMPARE(state.pending.first().aliases, (QSet<QString>{"old-id", "new-id", "shared"}));
        // Being in the timeline counts as saved, and the mark is also put under the candidate's
        // id, so it is recognised later without the timeline key.
        QCOMPARE(state.suppressed.value("t"), MomentStatus::saved);
        // When the keys of one candidate disagree, dismissed wins over expired and is written to
        // the expired key as well.
        QCOMPARE(state.suppressed.value("expired-key"), MomentStatus::dismissed);

        // The candidates passed in are the whole current set, not additions: one that is no longer
        // found drops out of pending.
        MomentStore::applyMerge(state, {}, {});
        QVERIFY(state.pending.isEmpty());
    }
};

// Supplies a main with a QCoreApplication and no GUI. The include after it brings in the moc code
// that a Q_OBJECT class defined in a .cpp file needs, and must come after the class.
QTEST_GUILESS_MAIN(TestMomentStore)
#include "tst_MomentStore.moc"
