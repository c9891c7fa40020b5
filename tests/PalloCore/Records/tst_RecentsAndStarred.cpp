/*
 * Checks the lists of recently opened and starred contacts, both kept as string lists in a shared
 * key-value store. Most tests seed a recording store, build a list object on it, change the list,
 * and then compare the ids in memory, the stored value, the number of writes and the number of
 * idsChanged signals. Seeding comes before construction wherever a test wants the list to start
 * with content. The last test uses a real JSON file with two writers.
 */
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/JsonFileKeyValueStore.h"
#include "PalloCore/Records/RecentsStore.h"
#include "PalloCore/Records/StarredStore.h"

#include "RecordingKeyValueStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Keys under which the two lists are stored. Tests seed and read the store directly through them,
// so they must equal the keys that RecentsStore and StarredStore use.
const QString kRecents = QStringLiteral("pallo.recentContactIDs");
const QString kStarred = QStringLiteral("pallo.starredContactIDs");

// Both ends are included: ids(1, 3) gives c1, c2, c3. If from is greater than to, the list is
// empty.
QStringList ids(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i) {
        list.append(QStringLiteral("c%1").arg(i));
    }
    return list;
}

} // namespace

class TestRecentsAndStarred : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recentsLoad_data();
    void recentsLoad();
    void recordMovesToFrontKeepsFifteenAndShowsSix();
    void recordingTheFirstAgainWritesWithoutAnnouncing();
    void recordRemovesEveryDuplicate();
    void clearAndPruneWriteOnlyOnChange();

    void starringUpToTheLimitThenFailing();
    void toggleRemovesOnlyTheFirstDuplicate();
    void starredPrune();

    void listsAnotherWriterSavedAreTakenIn();
};

// One table serves both stores: a stored value counts only if it is wholly a list of strings.
void TestRecentsAndStarred::recentsLoad_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("absent") << QVariant() << QStringList();
    QTest::newRow("a string") << QVariant(QStringLiteral("c1")) << QStringList();
    QTest::newRow("bytes") << QVariant(QByteArray("[\"c1\"]")) << QStringList();
    // A single number spoils the whole list: the expected result is empty, not just c1.
    QTest::newRow("mixed list") << QVariant(QVariantList{QStringLiteral("c1"), 2}) << QStringList();
    QTest::newRow("list") << QVariant(ids(1, 8)) << ids(1, 8);
}

void TestRecentsAndStarred::recentsLoad()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, expected);
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kRecents, stored);
    store->seed(kStarred, stored);
    RecentsStore recents(store);
    StarredStore starred(store);
    QCOMPARE(recents.ids(), expected);
    QCOMPARE(starred.ids(), expected);
    // Eight ids are loaded but six are visible, so the display limit does not shorten ids()
    // itself.
    QCOMPARE(recents.visibleIDs(), expected.mid(0, 6));
    // Loading must not write, not even to replace a value of the wrong type.
    QVERIFY(store->writes.isEmpty());
}

void TestRecentsAndStarred::recordMovesToFrontKeepsFifteenAndShowsSix()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    RecentsStore recents(store);
    // The spy has to exist before the first record() call, since it counts only signals sent after
    // its construction.
    QSignalSpy changed(&recents, &RecentsStore::idsChanged);
    for (const QString &id : ids(1, 4)) {
        recents.record(id);
    }
    QCOMPARE(recents.visibleIDs(), (QStringList{QStringLiteral("c4"), QStringLiteral("c3"),
                                                QStringLiteral("c2"), QStringLiteral("c1")}));
    for (const QString &id : ids(5, 15)) {
        recents.record(id);
    }
    // Fifteen entries are exactly the limit, so c1, the oldest, is still there. Recording c16 then
    // pushes it out and leaves c2 last.
    QCOMPARE(recents.ids().size(), 15);
    QCOMPARE(recents.ids().last(), QStringLiteral("c1"));

    recents.record(QStringLiteral("c16"));
    QCOMPARE(recents.ids().size(), 15);
    QCOMPARE(recents.ids().first(), QStringLiteral("c16"));
    QCOMPARE(recents.ids().last(), QStringLiteral("c2"));
    QCOMPARE(recents.visibleIDs(),
             (QStringList{QStringLiteral("c16"), QStringLiteral("c15"), QStringLiteral("c14"),
                          QStringLiteral("c13"), QStringLiteral("c12"), QStringLiteral("c11")}));
    QCOMPARE(store->object(kRecents).toStringList(), recents.ids());
    // One signal for each of the 16 different ids recorded so far.
    QCOMPARE(changed.count(), 16);

    // Opening an older entry again moves it to the front without growing the list.
    recents.record(QStringLiteral("c9"));
    QCOMPARE(recents.ids().first(), QStringLiteral("c9"));
    QCOMPARE(recents.ids().count(QStringLiteral("c9")), 1);
    QCOMPARE(recents.ids().size(), 15);
    // A second store object built on the same data must load the same order, which shows that the
    // move to the front was saved.
    QCOMPARE(RecentsStore(store).ids(), recents.ids());
}

void TestRecentsAndStarred::recordingTheFirstAgainWritesWithoutAnnouncing()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kRecents, QStringList{QStringLiteral("a"), QStringLiteral("b")});
    RecentsStore recents(store);
    QSignalSpy changed(&recents, &RecentsStore::idsChanged);
    recents.record(QStringLiteral("a"));
    // The order stays a, b, so listeners hear nothing, yet the list is still written once.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(store->writtenKeys(), QStringList{kRecents});
}

void TestRecentsAndStarred::recordRemovesEveryDuplicate()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kRecents, QStringList{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("b"),
                                      QStringLiteral("x")});
    RecentsStore recents(store);
    recents.record(QStringLiteral("x"));
    // Both copies of x leave a, x, b, x before x is put in front; removing just the first would
    // give x, a, b, x.
    QCOMPARE(recents.ids(), (QStringList{QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")}));
}

void TestRecentsAndStarred::clearAndPruneWriteOnlyOnChange()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    RecentsStore recents(store);
    QSignalSpy changed(&recents, &RecentsStore::idsChanged);
    recents.clear();
    // Clearing an empty list is no change and must not cause a write.
    QVERIFY(store->writes.isEmpty());

    for (const QString &id : ids(1, 3)) {
        recents.record(id);
    }
    // Resets both counters, so that the numbers below leave out the three record() calls.
    store->writes.clear();
    changed.clear();
    // prune() takes the ids to keep. All three recorded ids are among them, and the extra "other"
    // must not be added.
    recents.prune(
        {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"), QStringLiteral("other")});
    QVERIFY(store->writes.isEmpty());
    QCOMPARE(changed.count(), 0);

    recents.prune({QStringLiteral("c1"), QStringLiteral("c3")});
    // The list keeps its own order, newest first, whatever the order of the ids passed in.
    QCOMPARE(recents.ids(), (QStringList{QStringLiteral("c3"), QStringLiteral("c1")}));
    QCOMPARE(store->writes.size(), 1);
    QCOMPARE(changed.count(), 1);

    recents.prune({});
    QCOMPARE(recents.ids(), QStringList());
    QCOMPARE(store->writes.size(), 2);
    // An emptied list is stored as an empty list; the key is not removed.
    QCOMPARE(store->object(kRecents), QVariant(QStringList()));

    recents.record(QStringLiteral("c1"));
    recents.clear();
    QCOMPARE(store->object(kRecents), QVariant(QStringList()));
    // Counted since the reset: two prunes that changed something, one record and one clear.
    QCOMPARE(changed.count(), 4);
}

void TestRecentsAndStarred::starringUpToTheLimitThenFailing()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    StarredStore starred(store);
    QSignalSpy changed(&starred, &StarredStore::idsChanged);
    for (const QString &id : ids(1, 5)) {
        starred.toggle(id);
    }
    // New stars go to the end, unlike recents, where the newest comes first.
    QCOMPARE(starred.ids(), ids(1, 5));
    QCOMPARE(changed.count(), 5);
    QCOMPARE(store->writes.size(), 5);

    try {
        starred.toggle(QStringLiteral("c6"));
        QFAIL("starring a sixth person succeeded");
    } catch (const PalloError &error) {
        QCOMPARE(error, PalloError::starredLimitReached(5));
    }
    // The refused call must leave no trace: the list, the signal count and the write count are as
    // before.
    QCOMPARE(starred.ids(), ids(1, 5));
    QVERIFY(!starred.contains(QStringLiteral("c6")));
    QCOMPARE(changed.count(), 5);
    QCOMPARE(store->writes.size(), 5);

    // At the limit, unstarring still works and makes room at the end.
    starred.toggle(QStringLiteral("c2"));
    QVERIFY(!starred.contains(QStringLiteral("c2")));
    starred.toggle(QStringLiteral("c6"));
    QCOMPARE(starred.ids(), (QStringList{QStringLiteral("c1"), QStringLiteral("c3"), QStringLiteral("c4"),
                                         QStringLiteral("c5"), QStringLiteral("c6")}));
    QCOMPARE(StarredStore(store).ids(), starred.ids());
}

void TestRecentsAndStarred::toggleRemovesOnlyTheFirstDuplicate()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kStarred, QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    StarredStore starred(store);
    starred.toggle(QStringLiteral("a"));
    // Of a, b, a the first copy goes and b, a remains, so the contact still counts as starred
    // after the toggle.
    QCOMPARE(starred.ids(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(starred.contains(QStringLiteral("a")));
    QCOMPARE(store->object(kStarred).toStringList(), starred.ids());
}

void TestRecentsAndStarred::starredPrune()
{
    auto store = std::make_shared<RecordingKeyValueStore>();
    store->seed(kStarred, ids(1, 3));
    StarredStore starred(store);
    starred.prune({QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")});
    // All three ids are kept, so nothing may be written; the next call drops c1 and c3.
    QVERIFY(store->writes.isEmpty());
    starred.prune({QStringLiteral("c2")});
    QCOMPARE(starred.ids(), QStringList{QStringLiteral("c2")});
    QCOMPARE(store->object(kStarred), QVariant(QStringList{QStringLiteral("c2")}));
}

// Pallo on another computer saved both lists through a synced folder: once the preferences
// take its file in, the lists show what it saved and say so.
void TestRecentsAndStarred::listsAnotherWriterSavedAreTakenIn()
{
    // Declared first so that it is destroyed last: the directory is deleted after the stores that
    // use a file in it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    auto preferences = std::make_shared<JsonFileKeyValueStore>(path);
    RecentsStore recents(preferences);
    StarredStore starred(preferences);
    // Gives this side a list of its own, so the later result shows that the file's list replaces
    // it.
    recents.record(QStringLiteral("mine"));
    {
        // A second store on the same path plays the other writer. Its block ends before
        // checkFile() runs, so it is gone by then.
        JsonFileKeyValueStore other(path);
        other.set(QStringList{QStringLiteral("theirs"), QStringLiteral("mine")}, kRecents);
        other.set(QStringList{QStringLiteral("star")}, kStarred);
    }
    // Created after record("mine"), so the counts below cover only what checkFile() causes.
    QSignalSpy recentsChanged(&recents, &RecentsStore::idsChanged);
    QSignalSpy starredChanged(&starred, &StarredStore::idsChanged);
    // Called directly, and the lists are compared right after it with no event loop running, so
    // they must be up to date when it returns.
    preferences->checkFile();
    QCOMPARE(recents.visibleIDs(), (QStringList{QStringLiteral("theirs"), QStringLiteral("mine")}));
    QCOMPARE(starred.ids(), QStringList{QStringLiteral("star")});
    QCOMPARE(recentsChanged.count(), 1);
    QCOMPARE(starredChanged.count(), 1);
}

QTEST_GUILESS_MAIN(TestRecentsAndStarred)
#include "tst_RecentsAndStarred.moc"
