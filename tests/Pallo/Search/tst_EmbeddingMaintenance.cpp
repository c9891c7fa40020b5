#include "Pallo/Search/EmbeddingMaintenance.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Records/InMemoryKeyValueStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"

#include "../../PalloCore/Contacts/EngineFixture.h"
#include "SyncWait.h"
#include "TestEmbedders.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QCoro::Task<std::shared_ptr<Embedder>> provide(std::shared_ptr<CountingEmbedder> embedder)
{
    co_return embedder;
}

QList<Person> addressBook()
{
    return {makePerson(QStringLiteral("a"), QStringLiteral("Ada")), makePerson(QStringLiteral("b"), QStringLiteral("Ben")),
            makePerson(QStringLiteral("c"), QStringLiteral("Chloé"))};
}

// The upkeep over a real sync engine and settings, with a counting embedder and a short countdown.
struct Upkeep {
    std::shared_ptr<InMemoryContactRepository> contacts = std::make_shared<InMemoryContactRepository>(addressBook());
    EngineFixture engine{contacts};
    SettingsStore settings{std::make_shared<InMemoryKeyValueStore>()};
    std::shared_ptr<CountingEmbedder> embedder = std::make_shared<CountingEmbedder>();
    EmbeddingIndexHost host{[e = embedder] { return provide(e); }, path()};
    EmbeddingMaintenance upkeep{host, *engine.engine, settings, 10ms};
    QSignalSpy passes{&upkeep, &EmbeddingMaintenance::passFinished};
    int reruns = 0;

    Upkeep()
    {
        upkeep.rerunSearch = [this] { ++reruns; };
    }
    QString path() const { return QDir(engine.dir.path()).filePath(QStringLiteral("embeddings.json")); }
    ProfileSyncEngine &sync() { return *engine.engine; }
    int lastPass() const { return passes.isEmpty() ? -100 : passes.last().first().toInt(); }

    // Starts the upkeep and the sync engine and waits for the first pass.
    bool startLoaded()
    {
        upkeep.start();
        syncWait(sync().start());
        return QTest::qWaitFor([this] { return passes.size() == 1; });
    }
    // Waits until the countdown that the last change started has ended.
    bool settled()
    {
        return QTest::qWaitFor([this] { return !upkeep.isScheduled(); });
    }
};

} // namespace

// The semantic index follows the people and the settings, and never from a list that did not load.
class TestEmbeddingMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitsForASuccessfulLoad_data()
    {
        QTest::addColumn<bool>("denied");
        QTest::newRow("first fetch not finished") << false;
        QTest::newRow("address book unreachable") << true;
    }
    void waitsForASuccessfulLoad()
    {
        QFETCH(bool, denied);
        Upkeep u;
        {
            // From an earlier run: Ada and Ben.
            auto earlier = std::make_shared<EmbeddingIndex>(u.embedder, u.path());
            QList<Profile> known;
            for (const Person &person : addressBook().mid(0, 2)) {
                known.append(Profile(person, PalloRecord::empty()));
            }
            QCOMPARE(syncWait(earlier->reindex(known)), 2);
        }
        u.upkeep.start();
        QTRY_VERIFY(u.host.isAvailable());
        QCOMPARE(u.host.index()->count(), 2);
        if (denied) {
            u.contacts->setStatus(ContactsAuthorization::denied);
            try {
                syncWait(u.sync().start());
            } catch (...) {
            }
            QVERIFY(u.sync().state().isError());
        }
        QVERIFY(u.settled());
        QCOMPARE(u.passes.size(), 0);
        QCOMPARE(u.reruns, 0);
        QCOMPARE(u.host.index()->count(), 2);

        // The address book answers: only Chloé is new.
        u.contacts->setStatus(ContactsAuthorization::authorized);
        u.embedder->clear();
        syncWait(denied ? u.sync().refresh() : u.sync().start());
        QTRY_COMPARE(u.passes.size(), 1);
        QCOMPARE(u.lastPass(), 1);
        QCOMPARE(u.host.index()->count(), 3);
        QCOMPARE(u.embedder->texts(), QStringList{QStringLiteral("Chloé")});
        QCOMPARE(u.reruns, 1);
    }

    // A burst of changes costs one pass; a record change re-embeds that person only.
    void changesAreDebounced()
    {
        Upkeep u;
        QVERIFY(u.startLoaded());
        QCOMPARE(u.lastPass(), 3);
        u.settings.setAiEnabled(true);
        u.settings.setAiEnabled(false);
        u.settings.setAiEnabled(true);
        QTRY_COMPARE(u.passes.size(), 2);
        QVERIFY(u.settled());
        QCOMPARE(u.passes.size(), 2);
        QCOMPARE(u.lastPass(), 0);
        QCOMPARE(u.reruns, 2);

        u.embedder->clear();
        syncWait(u.sync().updateRecord(QStringLiteral("b"), [](PalloRecord &r) { r.about = QStringLiteral("Sings"); }));
        QTRY_COMPARE(u.passes.size(), 3);
        QCOMPARE(u.lastPass(), 1);
        QCOMPARE(u.embedder->texts(), QStringList{QStringLiteral("Ben. Sings")});
    }

    // With semantic search off nothing is reindexed and no search runs again; switching it on
    // brings the index up to date.
    void semanticSearchSwitch()
    {
        Upkeep u;
        QVERIFY(u.startLoaded());
        u.settings.setSemanticSearchEnabled(false);
        syncWait(u.sync().updateRecord(QStringLiteral("a"), [](PalloRecord &r) { r.about = QStringLiteral("Climbs"); }));
        QVERIFY(u.settled());
        QCOMPARE(u.passes.size(), 1);
        QCOMPARE(u.reruns, 1);

        u.settings.setSemanticSearchEnabled(true);
        QTRY_COMPARE(u.passes.size(), 2);
        QCOMPARE(u.lastPass(), 1);
        QCOMPARE(u.reruns, 2);
    }

    // A pass the embedder could not finish is resumed when the embedder answers again.
    void resumesWhenTheEmbedderAnswers()
    {
        Upkeep u;
        QVERIFY(u.startLoaded());
        u.embedder->m_unavailable = true;
        syncWait(u.sync().updateRecord(QStringLiteral("c"), [](PalloRecord &r) { r.about = QStringLiteral("Paints"); }));
        QTRY_COMPARE(u.passes.size(), 2);
        QCOMPARE(u.lastPass(), -1);
        QCOMPARE(u.host.index()->count(), 3);
        QVERIFY(u.settled());
        QCOMPARE(u.passes.size(), 2); // not asked again and again

        u.embedder->m_unavailable = false;
        u.upkeep.checkAvailability(); // the panel shows
        QTRY_COMPARE(u.passes.size(), 3);
        QCOMPARE(u.lastPass(), 1);
    }

    void withoutAnEmbedderStaysIdle()
    {
        Upkeep u;
        EmbeddingIndexHost none({}, u.path());
        EmbeddingMaintenance upkeep(none, u.sync(), u.settings, 1ms);
        upkeep.start();
        QVERIFY(!upkeep.isObserving());
        u.settings.setSemanticSearchEnabled(false);
        QVERIFY(!upkeep.isScheduled());
        QVERIFY(!none.isAvailable());
        QVERIFY(!QFile::exists(u.path()));
    }
};

QTEST_GUILESS_MAIN(TestEmbeddingMaintenance)
#include "tst_EmbeddingMaintenance.moc"
