/*
 * Checks that starred and recent ids without a profile are dropped, and that circles found in
 * records reach the catalog, once the profiles have loaded. Each row seeds preferences, contacts
 * and one stored record, builds an AppEnvironment on them and starts the maintenance before any
 * sync. It then compares the lists and the catalog, and the loaded row goes on to check that idle
 * passes write nothing.
 */
#include "Pallo/Shell/AppEnvironment.h"
#include "Pallo/Shell/StoreMaintenance.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/InMemorySecretStore.h"
#include "PalloCore/Records/PalloStore.h"

#include "../../PalloCore/Records/RecordingKeyValueStore.h"
#include "SyncWait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

Person person(const QString &id)
{
    Person p;
    p.id = id;
    p.givenName = id;
    return p;
}

// The seeded ids reach env.starred() and env.recents() through these keys, so they have to match
// the ones those lists read.
const QString kStarred = QStringLiteral("pallo.starredContactIDs");
const QString kRecents = QStringLiteral("pallo.recentContactIDs");

} // namespace

// The starred and recent lists and the circle catalog follow the profile list, but only from a
// finished, successful load.
class TestStoreMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void prune_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("starred");
        QTest::addColumn<bool>("catalogHasNewCircle");
        const QStringList all = {QStringLiteral("a"), QStringLiteral("gone"), QStringLiteral("b")};
        QTest::newRow("loaded and idle")
            << QStringLiteral("loaded") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << true;
        // With no profiles loaded, each id would look gone, so both lists have to stay whole.
        QTest::newRow("not loaded yet") << QStringLiteral("not loaded") << all << false;
        QTest::newRow("the fetch failed") << QStringLiteral("failed") << all << false;
    }

    void prune()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, starred);
        QFETCH(bool, catalogHasNewCircle);
        QTemporaryDir root;
        auto preferences = std::make_shared<RecordingKeyValueStore>();
        const QStringList seeded = {QStringLiteral("a"), QStringLiteral("gone"), QStringLiteral("b")};
        preferences->seed(kStarred, seeded);
        preferences->seed(kRecents, seeded);
        auto contacts = std::make_shared<InMemoryContactRepository>(
            QList<Person>{person(QStringLiteral("a")), person(QStringLiteral("b"))});
        {
            // A record of "a" in a circle the catalog does not know.
            PalloStore store(root.path());
            syncWait(store.load());
            syncWait(store.mutate(QStringLiteral("a"),
                                  [](PalloRecord &r) { r.tags = {QStringLiteral("climbing")}; }));
        }
        if (situation == QLatin1String("failed")) {
            contacts->setStatus(ContactsAuthorization::denied);
        }
        AppEnvironment env(EnvironmentParts{QStringLiteral("test"), root.path(), preferences,
                                            std::make_shared<InMemorySecretStore>(), contacts, {}});
        const StoreMaintenance::Stores stores{env.sync(), env.starred(), env.recents(), env.tags()};
        StoreMaintenance maintenance(stores);
        maintenance.start();
        if (situation != QLatin1String("not loaded")) {
            // A failed load may throw here. The wait below also accepts the error state, so the
            // failed row reaches its checks without running into the timeout.
            try {
                syncWait(env.sync().start());
            } catch (...) {
            }
            QTRY_VERIFY(env.sync().hasLoaded() || env.sync().state().isError());
        }
        QCoreApplication::processEvents(); // the pass after the last change
        // Rows that expect no change match at once, so events have to be processed before this to
        // give an unwanted pass its chance to show.
        QTRY_COMPARE(env.starred().ids(), starred);
        QCOMPARE(env.recents().ids(), starred);
        bool hasCircle = false;
        for (const Tag &tag : env.tags().tags()) {
            hasCircle |= tag.id == QLatin1String("climbing");
        }
        QCOMPARE(hasCircle, catalogHasNewCircle);
        if (situation != QLatin1String("loaded")) {
            // Relies on seed not counting as a write; without a load, not even the same list may
            // be written back.
            QVERIFY(!preferences->writtenKeys().contains(kStarred));
            return;
        }
        // Passes with nothing to change write nothing.
        const int writes = int(preferences->writes.size());
        StoreMaintenance::prune(stores);
        syncWait(env.sync().refresh());
        QCoreApplication::processEvents();
        QCOMPARE(int(preferences->writes.size()), writes);
    }
};

QTEST_GUILESS_MAIN(TestStoreMaintenance)
#include "tst_StoreMaintenance.moc"
