/*
 * Checks the life cycle and the refresh passes of ProfileSyncEngine: start() loads the records, a
 * pass fetches the people, joins them with their records, sorts them and publishes the list if it
 * differs. Change signals and a polling interval trigger further passes while the engine runs, and
 * stop() ends both but keeps the data. The tests count fetches, publications and version steps to
 * show that no work is done twice, and use gates to overlap passes with signals, timeouts, stop()
 * and destruction. Failures are read from the engine's state, since refresh() completes normally
 * even when a fetch goes wrong.
 */
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileJoin.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/StoreFile.h"

#include "ContactTestSupport.h"
#include "EngineFixture.h"
#include "SyncWait.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Lets a test table hold this type in a column. It must stand at global scope, ahead of the
// addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(ContactsAuthorization)

namespace {

// The fixed UTC time keeps records independent of the clock and the time zone, so two made from
// the same text have the same content.
PalloRecord recordAbout(const QString &about)
{
    PalloRecord record(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    record.about = about;
    return record;
}

// Access is granted unless a test asks otherwise, since a fetch without it ends in an error state.
std::shared_ptr<InMemoryContactRepository>
inMemory(QList<Person> people, ContactsAuthorization status = ContactsAuthorization::authorized)
{
    return std::make_shared<InMemoryContactRepository>(std::move(people), status);
}

} // namespace

// Tests that need an idle engine call refresh() without start(), so neither polling nor change
// signals can add passes to the ones they count.
class TestProfileSyncEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows one complete start: existing records are joined by id, people without one get an
    // empty record, and all of it costs one fetch, one publication and one version step.
    void startLoadsJoinsAndSorts()
    {
        // Given out of order on purpose. Sorting has to compare "2" with "10" as numbers and
        // ignore the small letter in "bea", which gives the ids 2, 3, 1.
        auto contacts =
            inMemory({makePerson(QStringLiteral("3"), QStringLiteral("Anna"), QStringLiteral("10")),
                      makePerson(QStringLiteral("1"), QStringLiteral("bea")),
                      makePerson(QStringLiteral("2"), QStringLiteral("Anna"), QStringLiteral("2"))});
        EngineFixture f(contacts);
        // The store is loaded and filled ahead of the engine, so the record exists only in memory,
        // and start() must not lose it.
        syncWait(f.store->load());
        f.store->upsert(recordAbout(QStringLiteral("from before")), QStringLiteral("1"));
        // A loaded store is not enough: this flag belongs to the engine and turns true through
        // start().
        QVERIFY(!f.engine->hasLoaded());
        QSignalSpy published(f.engine.get(), &ProfileSyncEngine::profilesChanged);

        syncWait(f.engine->start());
        QVERIFY(f.engine->hasLoaded());
        QVERIFY(f.engine->isRunning());
        QCOMPARE(f.listedIds(), (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")}));
        QCOMPARE(f.engine->profile(QStringLiteral("1"))->record->about, QStringLiteral("from before"));
        QCOMPARE(f.engine->profile(QStringLiteral("2"))->record, PalloRecord::empty());
        QCOMPARE(f.engine->profile(QStringLiteral("nobody")), std::nullopt);
        QCOMPARE(f.engine->state(), SyncState::idle());
        QCOMPARE(published.count(), 1);
        QCOMPARE(f.engine->publishCount(), 1);
        QCOMPARE(f.engine->dataVersion(), 1);
        QVERIFY(f.engine->lastRefresh().isValid());
        QCOMPARE(contacts->fetchCount(), 1);
    }

    // The list keeps the store's instance of each record, after the join and after every kind of
    // edit, instead of a copy of its own: a record costs its memory once.
    void theListHoldsTheStoresRecords()
    {
        // One contact gets a stored record and the other none, so both the shared instance and the
        // shared empty one are covered.
        const QString one = QStringLiteral("1");
        EngineFixture f(inMemory({makePerson(one, QStringLiteral("Anna")),
                                  makePerson(QStringLiteral("2"), QStringLiteral("Bea"))}));
        syncWait(f.store->load());
        PalloRecord record = recordAbout(QStringLiteral("from before"));
        record.tags = {QStringLiteral("a")};
        f.store->upsert(record, one);
        syncWait(f.engine->start());
        // Compares the instance and not the content, as a copy with equal fields would pass an
        // ordinary comparison. The profile is fetched anew at each call because edits replace the
        // record in the list.
        const auto sharesTheStores = [&] {
            return f.engine->profile(one)->record.isSharedWith(f.store->sharedRecord(one));
        };
        QVERIFY(sharesTheStores());
        // Contacts without a record share the default empty instance instead of getting one each.
        QVERIFY(f.engine->profile(QStringLiteral("2"))->record.isSharedWith(SharedRecord()));

        syncWait(f.engine->updateRecord(
            one, [](PalloRecord &record) { record.about = QStringLiteral("updated"); }));
        QCOMPARE(f.engine->profile(one)->record->about, QStringLiteral("updated"));
        QVERIFY(sharesTheStores());
        syncWait(f.engine->mutateRecord(
            one, [](PalloRecord &record) { record.about = QStringLiteral("mutated"); }));
        QCOMPARE(f.engine->profile(one)->record->about, QStringLiteral("mutated"));
        QVERIFY(sharesTheStores());
        // The result lists the ids whose records were changed, here the one contact that carried
        // the tag.
        QCOMPARE(syncWait(f.engine->replaceTagInRecords(QStringLiteral("a"), QStringLiteral("b"))),
                 QStringList{one});
        QCOMPARE(f.engine->profile(one)->record->tags, QStringList{QStringLiteral("b")});
        QVERIFY(sharesTheStores());
        // A later pass must not swap the shared instance for a copy either.
        syncWait(f.engine->refresh());
        QVERIFY(sharesTheStores());
    }

    // What profile(id), record edits and the search screen look people up by.
    void profilePositionsFollowTheList()
    {
        // The same id twice (two address books may hand out one): its first place counts.
        auto contacts = inMemory({makePerson(QStringLiteral("b"), QStringLiteral("Bea")),
                                  makePerson(QStringLiteral("a"), QStringLiteral("Ann")),
                                  makePerson(QStringLiteral("c"), QStringLiteral("Cy")),
                                  makePerson(QStringLiteral("a"), QStringLiteral("Zed"))});
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        using Positions = QList<qsizetype>;
        // Looks up a, b, c and the unknown x against the current table and list together, as a
        // position is valid only for the list it was built from. An absent id gives -1.
        const auto positions = [&f] {
            const PositionsByID table = f.engine->profilePositions();
            const QList<Profile> profiles = f.engine->profiles();
            Positions found;
            for (const char *id : {"a", "b", "c", "x"})
                found.append(ProfileJoin::positionOf(table, profiles, QString::fromLatin1(id)));
            return found;
        };
        QCOMPARE(f.listedIds(), (QStringList{"a", "b", "c", "a"}));
        // "a" is listed at 0 (Ann) and at 3 (Zed), and the table answers 0. With "b" at 1 and "c"
        // at 2, the unknown "x" gives -1.
        QCOMPARE(positions(), (Positions{0, 1, 2, -1}));

        // An edit finds its profile through the position table and must change the entry at 2
        // without moving anything.
        syncWait(f.engine->updateRecord(QStringLiteral("c"), [](PalloRecord &record) { record.about = "edited"; }));
        QCOMPARE(f.engine->profiles().at(2).record->about, QStringLiteral("edited"));
        // The lookup by id follows the same rule for duplicates as the table: the first entry,
        // Ann, and not Zed.
        QCOMPARE(f.engine->profile(QStringLiteral("a"))->person->givenName, QStringLiteral("Ann"));

        syncWait(f.engine->deleteContact(QStringLiteral("b")));
        QCOMPARE(f.listedIds(), (QStringList{"a", "c", "a"}));
        // Removing "b" shifts "c" from 2 to 1. A table left unchanged would point "c" at the
        // second "a".
        QCOMPARE(positions(), (Positions{0, -1, 1, -1}));
        QCOMPARE(f.engine->profile(QStringLiteral("c"))->record->about, QStringLiteral("edited"));
        QCOMPARE(f.engine->profile(QStringLiteral("b")), std::nullopt);
    }

    void sortOrder_data()
    {
        QTest::addColumn<QList<Person>>("people");
        QTest::addColumn<QStringList>("expected");
        // Compared as plain text, "10" would come before "2". Taken as numbers, 2 is less than 10,
        // so "b" is first.
        QTest::newRow("digit runs by value")
            << QList<Person>{makePerson(QStringLiteral("a"), QStringLiteral("Anna 10")),
                             makePerson(QStringLiteral("b"), QStringLiteral("Anna 2"))}
            << QStringList{QStringLiteral("b"), QStringLiteral("a")};
        // The two spellings of Anna count as equal, so the id decides: "y" before "z", although
        // "z" was given first. Without such a tie-break their order could depend on the fetch.
        QTest::newRow("case ignored, then id")
            << QList<Person>{makePerson(QStringLiteral("z"), QStringLiteral("ANNA")),
                             makePerson(QStringLiteral("y"), QStringLiteral("anna")),
                             makePerson(QStringLiteral("x"), QStringLiteral("Bob"))}
            << QStringList{QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("x")};
        // People without a name come before the named ones and are ordered among themselves by id.
        QTest::newRow("unnamed by id")
            << QList<Person>{makePerson(QStringLiteral("b"), QString()),
                             makePerson(QStringLiteral("a"), QString()),
                             makePerson(QStringLiteral("c"), QStringLiteral("Zoe"))}
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // By character code, "É" would land after "Z". Treated as an E, "Éva" and "Eve" differ
        // first in the last letter, and a comes before e, giving 2, 3, 1.
        QTest::newRow("accents sort with their letter")
            << QList<Person>{makePerson(QStringLiteral("1"), QStringLiteral("Zed")),
                             makePerson(QStringLiteral("2"), QStringLiteral("Éva")),
                             makePerson(QStringLiteral("3"), QStringLiteral("Eve"))}
            << QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")};
    }

    // A single refresh() without start() is enough to get a sorted list.
    void sortOrder()
    {
        QFETCH(QList<Person>, people);
        QFETCH(QStringList, expected);
        EngineFixture f(inMemory(people));
        syncWait(f.engine->refresh());
        QCOMPARE(f.listedIds(), expected);
    }

    // The list can be filled by a refresh alone, but the engine does not count as loaded until
    // start() has run.
    void refreshBeforeStartShowsLoading()
    {
        EngineFixture f(inMemory({makePerson(QStringLiteral("1"), QStringLiteral("Ann"))}));
        QList<SyncState> states;
        connect(f.engine.get(), &ProfileSyncEngine::stateChanged, this,
                [&] { states.append(f.engine->state()); });
        syncWait(f.engine->refresh());
        // With no list to show yet, the pass announces loading first and returns to idle at its
        // end.
        QCOMPARE(states, (QList<SyncState>{SyncState::loading(), SyncState::idle()}));
        QVERIFY(!f.engine->hasLoaded());
        QCOMPARE(f.engine->profiles().size(), 1);
        // Not loaded yet: no orphans are reported.
        f.store->upsert(recordAbout(QStringLiteral("x")), QStringLiteral("gone"));
        QVERIFY(f.engine->orphanedRecordIDs().isEmpty());
    }

    // Requests that arrive during a pass are merged: however many there are, they leave one note
    // to run again, and the first caller carries that repeat out.
    void refreshCallsDuringAPassAddOneMorePass()
    {
        auto contacts = std::make_shared<GatedContactRepository>(
            QList<Person>{makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        EngineFixture f(contacts);
        auto gate = contacts->holdFetches();
        auto first = track(f.engine->refresh());
        QCOMPARE(contacts->state().fetchCount, 1);
        auto second = track(f.engine->refresh());
        auto third = track(f.engine->refresh());
        auto fourth = track(f.engine->refresh());
        // The callers that only asked for a repeat return at once.
        QVERIFY(second->succeeded() && third->succeeded() && fourth->succeeded());
        QVERIFY(!first->done);

        contacts->clearHolds();
        gate->open();
        // The first call is done only after the repeat as well, which is why the count below can
        // be checked without a further wait.
        QTRY_VERIFY(first->done);
        QVERIFY(first->succeeded());
        // Four calls, two fetches: the original pass and one repeat for the other three.
        QCOMPARE(contacts->state().fetchCount, 2);
    }

    // An address book may send many signals for one change. They must collapse into a single pass
    // whether the engine is idle or busy.
    void aBurstOfChangeSignalsCostsOneMorePass()
    {
        auto contacts = std::make_shared<GatedContactRepository>(
            QList<Person>{makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        QCOMPARE(contacts->state().fetchCount, 1);
        // Counts completed passes, since a successful pass moves the time of the last refresh even
        // if the list stays the same.
        QSignalSpy passes(f.engine.get(), &ProfileSyncEngine::lastRefreshChanged);

        // A burst while idle: one pass.
        for (int i = 0; i < 1000; ++i) {
            Q_EMIT contacts->contactsChanged();
        }
        QTRY_COMPARE(passes.count(), 1);
        // One fetch from start() and one for the thousand signals.
        QCOMPARE(contacts->state().fetchCount, 2);

        // A burst during a pass: one more pass after it.
        auto gate = contacts->holdFetches();
        // A single signal starts the pass that the gate then holds, and the burst below falls
        // inside it.
        Q_EMIT contacts->contactsChanged();
        QTRY_COMPARE(contacts->state().fetchCount, 3);
        for (int i = 0; i < 1000; ++i) {
            Q_EMIT contacts->contactsChanged();
        }
        // Delivers signals that are still queued while the pass is held. Otherwise they might
        // arrive after it and test the idle case again.
        QCoreApplication::processEvents();
        contacts->clearHolds();
        gate->open();
        // Three passes since the spy was set: the idle burst, the held one and its single repeat.
        // The fetch count is one higher because of start().
        QTRY_COMPARE(passes.count(), 3);
        QCOMPARE(contacts->state().fetchCount, 4);
    }

    // A fetch cannot be interrupted, so the engine gives up waiting at its limit, reports an error
    // and stays usable. The answer that arrives later belongs to a finished pass and must not be
    // shown.
    void aHungFetchTimesOutAtTheLimitAndLaterRefreshesWork()
    {
        auto contacts = std::make_shared<GatedContactRepository>(
            QList<Person>{makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        // The hour-long interval keeps polling out of the way, and the 40 ms are the limit for a
        // fetch.
        EngineFixture f(contacts, 1h, 40ms);
        syncWait(f.engine->refresh());
        QCOMPARE(f.engine->profiles().size(), 1);
        const qint64 versionBefore = f.engine->dataVersion();
        const QDateTime refreshedBefore = f.engine->lastRefresh();

        contacts->state().people.append(makePerson(QStringLiteral("2"), QStringLiteral("Bo")));
        auto hung = contacts->holdFetches(); // this fetch answers Ann and Bo, but only when let go
        // The five seconds are a ceiling for the test, far above the limit, so the call does not
        // depend on the hung fetch ending.
        syncWait(f.engine->refresh(), 5s);
        QCOMPARE(f.engine->state(), SyncState::error(QStringLiteral("Contacts took too long to respond")));
        QCOMPARE(hung->waiting(), 1); // reported at the limit, not when the fetch ended
        // A timeout leaves the last good list in place, along with its version and refresh time.
        QCOMPARE(f.engine->profiles().size(), 1);
        QCOMPARE(f.engine->dataVersion(), versionBefore);
        QCOMPARE(f.engine->lastRefresh(), refreshedBefore);

        // The next refresh runs normally while the hung fetch is still out.
        contacts->clearHolds();
        // A different person makes the answers tell apart: the hung fetch would show ids 1 and 2,
        // the new one shows 3.
        contacts->state().people = {makePerson(QStringLiteral("3"), QStringLiteral("Cy"))};
        syncWait(f.engine->refresh());
        QCOMPARE(f.engine->state(), SyncState::idle());
        QCOMPARE(f.listedIds(), QStringList{QStringLiteral("3")});

        // Its late answer is dropped.
        const qint64 publishes = f.engine->publishCount();
        hung->open();
        QCOMPARE(contacts->state().fetchesEnded, contacts->state().fetchCount);
        // Gives the late answer its chance to reach the engine, so the checks below are not merely
        // too early.
        QCoreApplication::processEvents();
        QCOMPARE(f.listedIds(), QStringList{QStringLiteral("3")});
        QCOMPARE(f.engine->publishCount(), publishes);
    }

    // The gate and the repository are held outside the inner scope, so the fetch can still end
    // after the engine and its fixture have been destroyed.
    void aFetchThatEndsAfterTheEngineIsGoneTouchesNothing()
    {
        auto contacts = std::make_shared<GatedContactRepository>(
            QList<Person>{makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        auto gate = contacts->holdFetches();
        std::shared_ptr<Outcome> refresh;
        {
            EngineFixture f(contacts, 1h, 30ms);
            refresh = track(f.engine->refresh());
            // Destroyed with the refresh in mid-fetch. The caller must still get an end to its
            // operation instead of waiting for ever.
            f.engine.reset();
        }
        QTRY_VERIFY(refresh->done);
        gate->open();
        // Lets anything the late answer queued run. There is no value left to compare: the test is
        // that nothing reaches for the destroyed engine.
        QCoreApplication::processEvents();
    }

    // Separates "looked again" from "something changed": an equal list moves the refresh time but
    // neither the version nor the publish count.
    void publishesOnlyWhenTheListDiffers()
    {
        Person ann = makePerson(QStringLiteral("1"), QStringLiteral("Ann"));
        auto contacts = inMemory({ann});
        EngineFixture f(contacts);
        syncWait(f.engine->refresh());
        QSignalSpy published(f.engine.get(), &ProfileSyncEngine::profilesChanged);
        QSignalSpy versions(f.engine.get(), &ProfileSyncEngine::dataVersionChanged);
        QSignalSpy refreshed(f.engine.get(), &ProfileSyncEngine::lastRefreshChanged);

        syncWait(f.engine->refresh());
        QCOMPARE(published.count(), 0);
        QCOMPARE(versions.count(), 0);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(f.engine->publishCount(), 1);

        // The picture takes part in the comparison, so a new thumbnail alone is enough to publish.
        ann.thumbnail = QByteArray("new picture");
        contacts->setPeople({ann});
        syncWait(f.engine->refresh());
        QCOMPARE(published.count(), 1);
        QCOMPARE(versions.count(), 1);
        QCOMPARE(f.engine->publishCount(), 2);
        QCOMPARE(f.engine->profiles().first().person->thumbnail, ann.thumbnail);

        // Going from one person to none is a change and is published. The next pass finds none
        // again, so the count stays at 3.
        contacts->setPeople({});
        syncWait(f.engine->refresh());
        QVERIFY(f.engine->profiles().isEmpty());
        QCOMPARE(f.engine->publishCount(), 3);
        syncWait(f.engine->refresh());
        QCOMPARE(f.engine->publishCount(), 3);
    }

    // A pass whose fetch brings the very list of the last join, with no record changed since,
    // neither joins (the joining worker is held here) nor publishes; a record changed behind the
    // engine's back (an import) is joined and published although the people stayed.
    void aPassWithNothingChangedDoesNotJoin()
    {
        const Person ann = makePerson(QStringLiteral("1"), QStringLiteral("Ann"));
        auto contacts = inMemory({ann});
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        QCOMPARE(f.engine->publishCount(), 1);

        QSemaphore held;
        // Blocks the joining worker for the whole first half. A pass that tried to join would not
        // finish, and the wait below would fail.
        f.engine->joiningPool().start([&held] { held.acquire(); });
        QSignalSpy refreshed(f.engine.get(), &ProfileSyncEngine::lastRefreshChanged);
        auto pass = track(f.engine->refresh());
        QTRY_VERIFY(pass->done);
        QVERIFY(pass->succeeded());
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(f.engine->publishCount(), 1);

        // Written straight to the store, so no engine operation announces it. The next pass has to
        // notice that the records differ from those of its last join.
        f.store->upsert(recordAbout(QStringLiteral("imported")), ann.id);
        auto joining = track(f.engine->refresh());
        // This pass does need the worker, so the blocking job must end before the wait below.
        held.release();
        QTRY_VERIFY(joining->done);
        QVERIFY(joining->succeeded());
        QCOMPARE(f.engine->publishCount(), 2);
        QCOMPARE(f.engine->profile(ann.id)->record->about, QStringLiteral("imported"));
    }

    // The two refusals differ in the text shown to the user, and otherwise go through the same
    // checks.
    void accessFailuresKeepTheListAndShowTheirText_data()
    {
        QTest::addColumn<ContactsAuthorization>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("denied") << ContactsAuthorization::denied
                                << QStringLiteral("Address book unavailable");
        QTest::newRow("restricted") << ContactsAuthorization::restricted
                                    << QStringLiteral("Contacts access is restricted");
    }

    void accessFailuresKeepTheListAndShowTheirText()
    {
        QFETCH(ContactsAuthorization, status);
        QFETCH(QString, text);
        auto contacts = inMemory({makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        // Set after start(), so it counts just the change of access that the refresh discovers.
        QSignalSpy authorization(f.engine.get(), &ProfileSyncEngine::authorizationChanged);

        contacts->setStatus(status);
        syncWait(f.engine->refresh());
        QCOMPARE(f.engine->state(), SyncState::error(text));
        QCOMPARE(f.engine->authorization(), status);
        QCOMPARE(authorization.count(), 1);
        // Losing access does not empty the list, so the people from the last good fetch stay
        // visible.
        QCOMPARE(f.engine->profiles().size(), 1);

        // Access granted again clears the error on the next pass, without a restart.
        contacts->setStatus(ContactsAuthorization::authorized);
        syncWait(f.engine->refresh());
        QCOMPARE(f.engine->state(), SyncState::idle());
    }

    // A records file that cannot be read does not stop the start: the people are still fetched and
    // listed.
    void aFailedRecordsLoadIsShownThenReplacedByTheRefresh()
    {
        EngineFixture f(inMemory({makePerson(QStringLiteral("1"), QStringLiteral("Ann"))}));
        // A file where the records folder should be: the load fails.
        QFile blocker(f.recordsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QList<SyncState> states;
        connect(f.engine.get(), &ProfileSyncEngine::stateChanged, this,
                [&] { states.append(f.engine->state()); });

        syncWait(f.engine->start());
        // The failed load shows first, then the refresh that follows replaces it with loading and
        // at last with idle.
        QCOMPARE(states.size(), 3);
        QVERIFY(states.at(0).isError());
        QVERIFY(states.at(0).message.contains(f.recordsFolder()));
        QCOMPARE(states.at(1), SyncState::loading());
        QCOMPARE(states.at(2), SyncState::idle());
        QVERIFY(f.engine->hasLoaded());
        QVERIFY(f.engine->isRunning());
        QCOMPARE(f.engine->profiles().size(), 1);
    }

    // The subscription to change signals lasts from start() to stop(), so a signal outside that
    // span must not cause a fetch.
    void changeSignalsAreFollowedOnlyWhileRunning()
    {
        auto contacts = inMemory({makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        EngineFixture f(contacts);
        contacts->notifyChange();
        QCoreApplication::processEvents();
        QCOMPARE(contacts->fetchCount(), 0);

        syncWait(f.engine->start());
        contacts->setPeople({makePerson(QStringLiteral("1"), QStringLiteral("Ann")),
                             makePerson(QStringLiteral("2"), QStringLiteral("Bo"))});
        contacts->notifyChange();
        QTRY_COMPARE(f.engine->profiles().size(), 2);
        QCOMPARE(contacts->fetchCount(), 2);

        f.engine->stop();
        QVERIFY(!f.engine->isRunning());
        contacts->notifyChange();
        // Two rounds, so that work queued by the first one would also run before the count is
        // checked.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(contacts->fetchCount(), 2);
        // stop() keeps the data.
        QVERIFY(f.engine->hasLoaded());
        QCOMPARE(f.engine->profiles().size(), 2);
    }

    // The first poll comes a full interval after the start and not at once, as start() has just
    // made a pass.
    void pollingRefreshesOneIntervalAfterStart()
    {
        auto contacts = inMemory({makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        EngineFixture f(contacts, 60ms);
        syncWait(f.engine->start());
        QCOMPARE(contacts->fetchCount(), 1);
        // Waiting for a second and a third fetch shows that the polling repeats instead of firing
        // once.
        QTRY_COMPARE(contacts->fetchCount(), 2);
        QTRY_COMPARE(contacts->fetchCount(), 3);
        f.engine->stop();
    }

    // Starting again is a restart: the old polling and subscription end before new ones begin, and
    // the records are read from disk again.
    void aSecondStartStopsTheLoopsAndReloadsTheRecordsFile()
    {
        auto contacts = inMemory({makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        QCOMPARE(f.engine->profiles().first().record, PalloRecord::empty());

        RecordCodec::RecordMap onDisk;
        // Written to the file behind the store's back, so the text can only reach the list if
        // start() reads the file anew.
        onDisk.insert(QStringLiteral("1"), recordAbout(QStringLiteral("written elsewhere")));
        QFile file(f.store->storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(StoreFile::encode(onDisk, StoreFile::Style::compact));
        file.close();

        syncWait(f.engine->start());
        QVERIFY(f.engine->isRunning());
        QCOMPARE(f.engine->profiles().first().record->about, QStringLiteral("written elsewhere"));
        // One change signal still costs one pass: the first run's subscription is gone.
        const int fetches = contacts->fetchCount();
        contacts->notifyChange();
        QTRY_COMPARE(contacts->fetchCount(), fetches + 1);
        // Leaves room for a second pass from a leftover subscription, which the repeated count
        // would reveal.
        QCoreApplication::processEvents();
        QCOMPARE(contacts->fetchCount(), fetches + 1);
    }

    // stop() arrives while start() still waits for its fetch. The start finishes its pass but must
    // not switch on polling and signals afterwards, or it would undo the stop.
    void stopDuringStartLeavesTheLoopsStopped()
    {
        auto contacts = std::make_shared<GatedContactRepository>(
            QList<Person>{makePerson(QStringLiteral("1"), QStringLiteral("Ann"))});
        EngineFixture f(contacts, 30ms);
        auto gate = contacts->holdFetches();
        auto start = track(f.engine->start());
        // Makes sure that start() has got as far as its fetch, so stop() falls in the middle of
        // it.
        QTRY_COMPARE(contacts->state().fetchCount, 1);
        f.engine->stop();
        contacts->clearHolds();
        gate->open();
        QTRY_VERIFY(start->succeeded());
        QVERIFY(f.engine->hasLoaded());
        QVERIFY(!f.engine->isRunning());
        Q_EMIT contacts->contactsChanged();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(contacts->state().fetchCount, 1);
    }

    // An orphan is a record whose contact was not in the last successful fetch. Until a fetch
    // succeeds nothing can be called an orphan, otherwise denied access would mark all records as
    // left over.
    void orphanedRecordIDsFollowTheLastSuccessfulFetch()
    {
        auto contacts =
            inMemory({makePerson(QStringLiteral("b"), QStringLiteral("Bo"))}, ContactsAuthorization::denied);
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        // Inserted as c, b, a, so the sorted results below cannot come from the order of
        // insertion.
        f.store->upsert(recordAbout(QStringLiteral("1")), QStringLiteral("c"));
        f.store->upsert(recordAbout(QStringLiteral("2")), QStringLiteral("b"));
        f.store->upsert(recordAbout(QStringLiteral("3")), QStringLiteral("a"));
        // Loaded, but no fetch has succeeded.
        QVERIFY(f.engine->hasLoaded());
        QVERIFY(f.engine->orphanedRecordIDs().isEmpty());

        contacts->setStatus(ContactsAuthorization::authorized);
        syncWait(f.engine->refresh());
        QCOMPARE(f.engine->orphanedRecordIDs(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

        // An empty answer is still a successful one, so with nobody in the address book all three
        // records are orphans.
        contacts->setPeople({});
        syncWait(f.engine->refresh());
        QCOMPARE(f.engine->orphanedRecordIDs(),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    // Asking for access reads the new status and goes straight on to a pass, so the people appear
    // without a start() or a separate refresh.
    void requestAccessRereadsAndRefreshes()
    {
        auto contacts = inMemory({makePerson(QStringLiteral("1"), QStringLiteral("Ann"))},
                                 ContactsAuthorization::notDetermined);
        EngineFixture f(contacts);
        QCOMPARE(f.engine->authorization(), ContactsAuthorization::notDetermined);
        syncWait(f.engine->requestAccess());
        QCOMPARE(f.engine->authorization(), ContactsAuthorization::authorized);
        QCOMPARE(contacts->fetchCount(), 1);
        QCOMPARE(f.engine->profiles().size(), 1);
    }
};

// The event loop of the core application is what delivers the queued signals and timers that these
// tests wait for.
QTEST_GUILESS_MAIN(TestProfileSyncEngine)
#include "tst_ProfileSyncEngine.moc"
