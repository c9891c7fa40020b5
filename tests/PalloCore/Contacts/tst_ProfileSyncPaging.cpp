#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "ContactTestSupport.h"
#include "EngineFixture.h"
#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QList<Person> numberedPeople(int count)
{
    QList<Person> people;
    for (int i = 0; i < count; ++i) {
        people.append(makePerson(QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')),
                                 QStringLiteral("Person"), QString::number(i)));
    }
    return people;
}

// A book read in pages whose every page waits for the test.
std::shared_ptr<GatedContactRepository> pagedBook(int people, qsizetype pageSize,
                                                  std::chrono::milliseconds callTimeout = 10s)
{
    auto contacts = std::make_shared<GatedContactRepository>(numberedPeople(people), callTimeout);
    contacts->state().pageSize = pageSize;
    for (qsizetype first = 0; first < people; first += pageSize) {
        contacts->state().pageGates.push_back(std::make_shared<Gate>());
    }
    return contacts;
}

} // namespace

// The first load of a large address book: people listed page by page, the progress in the state,
// each page with its own time limit.
class TestProfileSyncPaging : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesAreListedAsTheyComeWithTheProgress()
    {
        auto contacts = pagedBook(6, 2);
        EngineFixture f(contacts);
        QList<SyncState> states;
        connect(f.engine.get(), &ProfileSyncEngine::stateChanged, this,
                [&] { states.append(f.engine->state()); });
        auto started = track(f.engine->start());
        QTRY_COMPARE(contacts->state().fetchCount, 1);

        const auto &gates = contacts->state().pageGates;
        gates[0]->open();
        // The first page is listed while the rest still loads.
        QTRY_COMPARE(f.engine->profiles().size(), 2);
        QCOMPARE(f.engine->state(), SyncState::loading(2, 6));
        QVERIFY(f.engine->profile(QStringLiteral("p0001")));
        gates[1]->open();
        QTRY_COMPARE(f.engine->profiles().size(), 4);
        QCOMPARE(f.engine->state(), SyncState::loading(4, 6));
        QVERIFY(!started->done);

        gates[2]->open();
        QTRY_VERIFY(started->succeeded());
        QCOMPARE(f.listedIds().size(), 6);
        QCOMPARE(f.engine->state(), SyncState::idle());
        QCOMPARE(states, (QList<SyncState>{SyncState::loading(), SyncState::loading(2, 6), SyncState::loading(4, 6),
                                           SyncState::loading(6, 6), SyncState::idle()}));
        QVERIFY(f.engine->orphanedRecordIDs().isEmpty());
    }

    // Each page comes well within the limit; the whole book takes longer than the limit.
    void aSlowBookEndsWhole()
    {
        auto contacts = std::make_shared<InMemoryContactRepository>(
            numberedPeople(8), ContactsAuthorization::authorized, QHash<QString, QByteArray>{}, 250ms, 1500ms);
        contacts->setPageSize(1);
        EngineFixture f(contacts, 1h, 1500ms);
        QList<SyncState> states;
        connect(f.engine.get(), &ProfileSyncEngine::stateChanged, this,
                [&] { states.append(f.engine->state()); });
        syncWait(f.engine->start(), 30s);
        QCOMPARE(f.engine->profiles().size(), 8);
        QCOMPARE(f.engine->state(), SyncState::idle());
        QVERIFY(std::none_of(states.cbegin(), states.cend(), [](const SyncState &s) { return s.isError(); }));
    }

    // A page that never comes ends the pass at the limit; what was read stays findable.
    void aStalledPageTimesOutAndKeepsWhatCame()
    {
        auto contacts = pagedBook(4, 2, 200ms);
        EngineFixture f(contacts, 1h, 200ms);
        contacts->state().pageGates[0]->open();
        syncWait(f.engine->start(), 30s);
        QCOMPARE(f.engine->state(), SyncState::error(SyncState::timedOutText()));
        QTRY_COMPARE(f.listedIds(), (QStringList{QStringLiteral("p0000"), QStringLiteral("p0001")}));
        QVERIFY(f.engine->orphanedRecordIDs().isEmpty());

        // The next pass lists everybody once the book answers.
        const std::shared_ptr<Gate> stalled = contacts->state().pageGates.at(1);
        contacts->state().pageGates.clear();
        syncWait(f.engine->refresh(), 30s);
        QCOMPARE(f.engine->state(), SyncState::idle());
        QCOMPARE(f.listedIds().size(), 4);

        // The first fetch, left to finish on its own at the limit, ends once its page comes.
        stalled->open();
        QTRY_COMPARE(contacts->state().fetchesEnded, contacts->state().fetchCount);
    }

    // After a full load, a pass shows nothing of its pages: nobody looks deleted meanwhile.
    void laterPassesListOnlyTheWhole()
    {
        auto contacts = pagedBook(4, 2);
        for (const auto &gate : contacts->state().pageGates) {
            gate->open();
        }
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        QCOMPARE(f.listedIds().size(), 4);

        contacts->state().people.append(makePerson(QStringLiteral("p9999"), QStringLiteral("Zed")));
        contacts->state().pageGates = {std::make_shared<Gate>(), std::make_shared<Gate>(), std::make_shared<Gate>()};
        QSignalSpy stateChanges(f.engine.get(), &ProfileSyncEngine::stateChanged);
        QSignalSpy published(f.engine.get(), &ProfileSyncEngine::profilesChanged);
        auto refreshed = track(f.engine->refresh());
        contacts->state().pageGates[0]->open();
        contacts->state().pageGates[1]->open();
        QCoreApplication::processEvents();
        f.engine->joiningPool().waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(f.listedIds().size(), 4);
        QCOMPARE(published.count(), 0);
        contacts->state().pageGates[2]->open();
        QTRY_VERIFY(refreshed->succeeded());
        QCOMPARE(f.listedIds().size(), 5);
        QCOMPARE(stateChanges.count(), 0);
    }

    // Listing every page anew would cost joins (and search index builds) of N²/page people; the
    // list at least doubles between joins.
    void joinsGrowGeometrically()
    {
        constexpr int people = 300;
        auto contacts = pagedBook(people, 1);
        EngineFixture f(contacts);
        auto started = track(f.engine->start());
        QTRY_COMPARE(contacts->state().fetchCount, 1);
        for (const auto &gate : contacts->state().pageGates) {
            gate->open();
            // Whatever join the page started is done before the next page comes.
            QCoreApplication::processEvents();
            f.engine->joiningPool().waitForDone();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(started->succeeded());
        QCOMPARE(f.listedIds().size(), people);
        // 1, 2, 4, 8, …, 256: log2(300) joins, and the final one.
        QVERIFY2(f.engine->publishCount() <= 10, QByteArray::number(f.engine->publishCount()).constData());
        QVERIFY(f.engine->publishCount() >= 5);
    }
};

QTEST_GUILESS_MAIN(TestProfileSyncPaging)
#include "tst_ProfileSyncPaging.moc"
