/*
 * Checks that an edit made through ProfileSyncEngine shows up consistently in the record store, in
 * the published list and in the version counters. A test starts an engine over a few made-up
 * people, runs an operation and compares the three. syncWait() blocks until an operation ends and
 * passes its exception on, while track() leaves it running so that its outcome can be read between
 * steps. A blocking writer, gated fetches and a held joining worker stop the engine at a known
 * point, so overlaps between edits, passes, stop() and destruction happen in a fixed order instead
 * of by luck.
 */
#include "PalloCore/Contacts/InMemoryContactRepository.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "ContactTestSupport.h"
#include "EngineFixture.h"
#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The names sort in the same order as the ids, so the list starts as 1, 2, 3. Tests below depend
// on that when they compare listedIds() or rename "1" to move it to the end.
QList<Person> threePeople()
{
    return {makePerson(QStringLiteral("1"), QStringLiteral("Ann")),
            makePerson(QStringLiteral("2"), QStringLiteral("Bo")),
            makePerson(QStringLiteral("3"), QStringLiteral("Cy"))};
}

// Appending, instead of setting, makes the tag list a log: it shows the order in which edits ran,
// and an edit applied twice would leave its tag twice. The tag is captured by value because the
// edit may run after the caller's string is gone.
ProfileSyncEngine::RecordEdit addTag(const QString &tag)
{
    return [tag](PalloRecord &record) { record.tags.append(tag); };
}

// A contact missing from the list gives a marker instead of an empty list, so a comparison cannot
// mistake it for a listed contact without tags.
QStringList tagsOf(const ProfileSyncEngine &engine, const QString &id)
{
    const std::optional<Profile> profile = engine.profile(id);
    return profile ? profile->record->tags : QStringList{QStringLiteral("<not listed>")};
}

// An engine over three people, started.
struct Started : EngineFixture {
    // The same object the engine reads from, kept under its concrete type so that tests can call
    // setPeople() and fetchCount().
    std::shared_ptr<InMemoryContactRepository> repository;

    Started() : Started(std::make_shared<InMemoryContactRepository>(threePeople())) {}
    // The base class is initialised before the member, so the pointer is first copied into the
    // fixture and only then moved. Moving it into the base would leave the member null.
    explicit Started(std::shared_ptr<InMemoryContactRepository> contacts)
        : EngineFixture(contacts), repository(std::move(contacts))
    {
        // Once this returns the first list is published, so counters and fetch counts read by a
        // test already include the pass made by start().
        syncWait(engine->start());
    }
};

} // namespace

// Qt Test runs the private slots on one shared object. State therefore lives in a fixture local to
// each test and not in members, so one test's engine cannot affect the next.
class TestProfileSyncEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Covers both sides of updateRecord: for a listed contact it replaces the record in the list,
    // and for an id that is not listed it still stores the record but has no list to publish.
    void updateRecordStoresAndEditsTheListedProfileInPlace()
    {
        Started f;
        const QStringList order = f.listedIds();
        const qint64 version = f.engine->dataVersion();
        QSignalSpy published(f.engine.get(), &ProfileSyncEngine::profilesChanged);
        QStringList seenOnVersionChange;
        // The tags are read inside the signal handler. Had the engine raised the counter before
        // changing the list, the handler would have caught the old, empty tags.
        connect(f.engine.get(), &ProfileSyncEngine::dataVersionChanged, this,
                [&] { seenOnVersionChange = tagsOf(*f.engine, QStringLiteral("2")); });

        syncWait(f.engine->updateRecord(QStringLiteral("2"), addTag(QStringLiteral("family"))));
        const std::optional<PalloRecord> stored = f.store->record(QStringLiteral("2"));
        QVERIFY(stored);
        QCOMPARE(stored->tags, QStringList{QStringLiteral("family")});
        // addTag touches only the tags, so a later time here must have been set on the way into
        // the store.
        QVERIFY(stored->updatedAt > PalloRecord::distantPast());
        QCOMPARE(f.engine->profile(QStringLiteral("2"))->record, *stored);
        QCOMPARE(f.listedIds(), order);
        QCOMPARE(f.engine->dataVersion(), version + 1);
        QCOMPARE(published.count(), 1);
        // Observers of the counter already read the edited record.
        QCOMPARE(seenOnVersionChange, QStringList{QStringLiteral("family")});
        // The store writes later (debounced), not at once.
        QCOMPARE(f.store->writeCount(), 0);

        // No profile has this id, so profilesChanged stays at one emission. The data version still
        // rises, to version + 2, because stored data changed.
        syncWait(f.engine->updateRecord(QStringLiteral("unlisted"), addTag(QStringLiteral("x"))));
        QCOMPARE(f.store->record(QStringLiteral("unlisted"))->tags, QStringList{QStringLiteral("x")});
        QCOMPARE(published.count(), 1);
        QCOMPARE(f.engine->dataVersion(), version + 2);
    }

    // updateRecord and mutateRecord queue on the same lock for a contact. The first edit is held
    // inside its write, three more line up behind it, and the final tags m, a, b, c show that none
    // overtook another.
    void recordEditsRunOneAtATimeInCallOrder()
    {
        Started f;
        f.writer.blocking->store(true);
        auto holder = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("m"))));
        // Waiting until the writer is entered makes sure the first edit owns the lock before the
        // others are started.
        QTRY_COMPARE(f.writer.entered->load(), 1);
        auto a = track(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("a"))));
        auto b = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("b"))));
        auto c = track(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("c"))));
        // Gives queued work a chance to run, so that an edit which ignored the lock would be seen
        // as done in the next check.
        QCoreApplication::processEvents();
        QVERIFY(!holder->done && !a->done && !b->done && !c->done);

        // Blocking is switched off before the held write is let go. In the opposite order, the
        // write that "b" makes later could be held too, with nothing left to release it.
        f.writer.blocking->store(false);
        f.writer.letOneThrough();
        QTRY_VERIFY(c->done);
        QVERIFY(holder->succeeded() && a->succeeded() && b->succeeded() && c->succeeded());
        const QStringList expected{QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("b"),
                                   QStringLiteral("c")};
        QCOMPARE(f.store->record(QStringLiteral("1"))->tags, expected);
        QCOMPARE(tagsOf(*f.engine, QStringLiteral("1")), expected);
        // The two writes belong to "m" and "b": mutateRecord finishes only after its record is
        // written. The updateRecord edits "a" and "c" leave writing to the delayed save.
        QCOMPARE(f.store->writeCount(), 2);
    }

    // Both kinds of edit run the callback while they hold the lock. If an exception skipped the
    // release, the next edit of this contact would wait for ever.
    void anEditThatThrowsReleasesTheLock()
    {
        Started f;
        const auto throwing = [](PalloRecord &) { throw std::runtime_error("edit failed"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 syncWait(f.engine->updateRecord(QStringLiteral("1"), throwing)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 syncWait(f.engine->mutateRecord(QStringLiteral("1"), throwing)));
        // Neither attempt left anything behind, not even an empty record for the contact.
        QCOMPARE(f.store->record(QStringLiteral("1")), std::nullopt);
        auto next = track(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("after"))));
        QVERIFY(next->succeeded()); // the lock was free: no wait at all
        QCOMPARE(tagsOf(*f.engine, QStringLiteral("1")), QStringList{QStringLiteral("after")});
    }

    // Unlike updateRecord, mutateRecord insists that the contact is listed, and refuses before it
    // changes or writes anything.
    void mutateRecordOfAContactNotListedFailsWithNotFound()
    {
        Started f;
        // The record is put straight into the store, so the one thing missing is the listing. The
        // failure cannot be blamed on an absent record.
        f.store->upsert(PalloRecord::empty(), QStringLiteral("9"));
        const std::optional<PalloRecord> before = f.store->record(QStringLiteral("9"));
        const qint64 version = f.engine->dataVersion();
        try {
            syncWait(f.engine->mutateRecord(QStringLiteral("9"), addTag(QStringLiteral("x"))));
            QFAIL("the edit of a contact that is not listed succeeded");
        } catch (const PalloError &error) {
            QCOMPARE(error, PalloError::notFound(QStringLiteral("9")));
        }
        QCOMPARE(f.store->record(QStringLiteral("9")), before);
        // The writer was not even entered: the refusal comes ahead of the save, so there is
        // nothing to roll back.
        QCOMPARE(f.writer.entered->load(), 0);
        QCOMPARE(f.engine->dataVersion(), version);
        // Another edit completes without waiting after the refusal.
        QVERIFY(track(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("y"))))->succeeded());
    }

    // mutateRecord changes the record in memory before its write has succeeded, so a failed write
    // has to undo that change. The test checks this once with a quiet engine and once with a pass
    // in between.
    void aFailedWriteLeavesRecordListAndVersionAsTheyWere()
    {
        Started f;
        // Saves a first tag so that the rollback has real content to restore. Going back to an
        // empty record would be a wrong result here.
        syncWait(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("kept"))));
        const PalloRecord before = *f.store->record(QStringLiteral("1"));
        const qint64 version = f.engine->dataVersion();

        f.writer.failuresLeft->store(1);
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(f.engine->mutateRecord(
                                                 QStringLiteral("1"), addTag(QStringLiteral("lost")))));
        QCOMPARE(*f.store->record(QStringLiteral("1")), before);
        QCOMPARE(f.engine->profile(QStringLiteral("1"))->record, before);
        // The version does not move either, so observers of the counter are not told about an edit
        // that did not last.
        QCOMPARE(f.engine->dataVersion(), version);

        // A pass that ran while the failing write was out listed the unsaved record; the failure
        // puts the stored one back in the list.
        f.writer.blocking->store(true);
        f.writer.failuresLeft->store(1);
        auto failing = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("unsaved"))));
        // The count includes the failed attempt: "kept" was the first write, "lost" the second,
        // and "unsaved" is the third.
        QTRY_COMPARE(f.writer.entered->load(), 3);
        // The pass completes although the edit is still waiting for its write, so a refresh does
        // not wait for the contact's lock.
        syncWait(f.engine->refresh());
        QCOMPARE(tagsOf(*f.engine, QStringLiteral("1")),
                 (QStringList{QStringLiteral("kept"), QStringLiteral("unsaved")}));
        f.writer.blocking->store(false);
        f.writer.letOneThrough();
        QTRY_VERIFY(failing->done);
        QVERIFY(failing->failedWith<StoreError>());
        QCOMPARE(f.engine->profile(QStringLiteral("1"))->record, before);

        // The outcome is read straight after the call, so this also shows that a failed write
        // gives the lock back.
        QVERIFY(
            track(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("next"))))->succeeded());
    }

    // stop() ends the operations that wait for a lock but not the one that holds it, whose write
    // is already under way and must be allowed to finish.
    void stopEndsWaitingEditsAndTheLockStaysUsable()
    {
        Started f;
        f.writer.blocking->store(true);
        auto holder = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("held"))));
        QTRY_COMPARE(f.writer.entered->load(), 1);
        auto waiting = track(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("never"))));
        // removeRecord waits on the same lock as the edits, so it is abandoned in the same way.
        auto forgetting = track(f.engine->removeRecord(QStringLiteral("1")));

        f.engine->stop();
        QTRY_VERIFY(waiting->done && forgetting->done);
        QVERIFY(waiting->failedWith<LockAbandonedError>());
        QVERIFY(forgetting->failedWith<LockAbandonedError>());
        QVERIFY(waiting->message().contains(QStringLiteral("syncing stopped")));
        // The holder must still be pending: reporting an end now would leave its caller not
        // knowing whether the write succeeded.
        QVERIFY(!holder->done);

        f.writer.blocking->store(false);
        f.writer.letOneThrough();
        QTRY_VERIFY(holder->succeeded());
        // Neither abandoned operation had an effect: the tag "never" is absent, and the removal
        // did not erase the record.
        QCOMPARE(f.store->record(QStringLiteral("1"))->tags, QStringList{QStringLiteral("held")});
        // After a restart, edits take the lock as before.
        syncWait(f.engine->start());
        syncWait(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("again"))));
        QCOMPARE(tagsOf(*f.engine, QStringLiteral("1")),
                 (QStringList{QStringLiteral("held"), QStringLiteral("again")}));
    }

    // The same situation as with stop(), but the engine object itself goes away while one edit is
    // writing and two wait.
    void destroyingTheEngineWithAHolderAndTwoWaitersEndsThemAll()
    {
        Started f;
        f.writer.blocking->store(true);
        auto holder = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("held"))));
        QTRY_COMPARE(f.writer.entered->load(), 1);
        auto first = track(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("a"))));
        auto second = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("b"))));

        // Destroys the engine alone. The fixture keeps the store and the writer, which the
        // unfinished edit still needs and which the checks below read.
        f.engine.reset();
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->failedWith<LockAbandonedError>());
        QVERIFY(second->failedWith<LockAbandonedError>());

        f.writer.blocking->store(false);
        f.writer.letOneThrough();
        QTRY_VERIFY(holder->done);
        // The edit that had reached its write still reports success to its caller although the
        // engine no longer exists.
        QVERIFY(holder->succeeded());
        QCOMPARE(f.store->record(QStringLiteral("1"))->tags, QStringList{QStringLiteral("held")});
    }

    // The pass begins before the edit and ends after it. If it used records as they were at its
    // start, it would publish the contact without its new tag.
    void aPassNeverPublishesARecordOlderThanTheStore()
    {
        auto contacts = std::make_shared<GatedContactRepository>(threePeople());
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        // Set after start(), whose own fetch would otherwise hang. The gate holds the fetch of the
        // refresh below.
        auto gate = contacts->holdFetches();
        auto pass = track(f.engine->refresh());
        // The first fetch was made by start(). The second is already counted without any wait, so
        // the pass is certain to be under way when the edit comes.
        QCOMPARE(contacts->state().fetchCount, 2);

        syncWait(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("during the pass"))));
        // Clearing the holds affects fetches still to come. The one already waiting needs its own
        // gate opened.
        contacts->clearHolds();
        gate->open();
        QTRY_VERIFY(pass->succeeded());
        QCOMPARE(tagsOf(*f.engine, QStringLiteral("1")), QStringList{QStringLiteral("during the pass")});
        QCOMPARE(f.engine->profile(QStringLiteral("1"))->record, *f.store->record(QStringLiteral("1")));
    }

    // An edit that lands while a pass joins its list on the worker shows in what the pass
    // publishes, and stays listed.
    void anEditDuringTheJoinIsPublished()
    {
        auto contacts = std::make_shared<GatedContactRepository>(threePeople());
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        contacts->state().people[2].nickname = QStringLiteral("Cyan"); // the next pass publishes

        // The semaphore starts at zero, so the job below blocks the joining worker until
        // release(). The pass can fetch, but its join has to queue behind that job.
        QSemaphore held;
        f.engine->joiningPool().start([&held] { held.acquire(); });
        auto pass = track(f.engine->refresh());
        QTRY_COMPARE(contacts->state().fetchCount, 2);
        // The edit completes with the joining worker occupied, so record edits do not depend on
        // it.
        syncWait(f.engine->updateRecord(QStringLiteral("1"), addTag(QStringLiteral("during the join"))));
        QCOMPARE(tagsOf(*f.engine, QStringLiteral("1")), QStringList{QStringLiteral("during the join")});
        // Has to happen before the semaphore goes out of scope, since the job on the worker holds
        // a reference to it.
        held.release();
        QTRY_VERIFY(pass->done);
        QVERIFY(pass->succeeded());
        // The new nickname proves that the pass published its own list. Without this check, a pass
        // whose result was thrown away would also keep the edited tag.
        QCOMPARE(f.engine->profile(QStringLiteral("3"))->person->nickname, QStringLiteral("Cyan"));
        QCOMPARE(tagsOf(*f.engine, QStringLiteral("1")), QStringList{QStringLiteral("during the join")});
        QCOMPARE(f.engine->profile(QStringLiteral("1"))->record, *f.store->record(QStringLiteral("1")));
    }

    // Forgetting must run after the edit it meets. If it went first, the edit's write would bring
    // back a record the user asked to remove.
    void forgettingWaitsForAnEditInFlight()
    {
        Started f;
        // Gives the removal a photo override to clear. The versions are read afterwards so that
        // this step is not counted in them.
        syncWait(f.engine->setPhoto(QByteArray("jpeg"), QStringLiteral("1")));
        const qint64 dataVersion = f.engine->dataVersion();
        const qint64 photoVersion = f.engine->photoVersion();
        f.writer.blocking->store(true);
        auto edit = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("late"))));
        QTRY_COMPARE(f.writer.entered->load(), 1);
        auto forget = track(f.engine->removeRecord(QStringLiteral("1")));
        QCoreApplication::processEvents();
        QVERIFY(!forget->done);

        f.writer.blocking->store(false);
        f.writer.letOneThrough();
        QTRY_VERIFY(forget->done);
        QVERIFY(edit->succeeded() && forget->succeeded());
        QCOMPARE(f.store->record(QStringLiteral("1")), std::nullopt);
        // The contact itself stays in the list with an empty record: forgetting drops the stored
        // data, not the person.
        QCOMPARE(f.engine->profile(QStringLiteral("1"))->record, PalloRecord::empty());
        QCOMPARE(syncWait(f.photos->read(QStringLiteral("1"))), PhotoOverride::none());
        QCOMPARE(f.engine->dataVersion(), dataVersion + 2); // the edit, then the forgetting
        QCOMPARE(f.engine->photoVersion(), photoVersion + 1);
    }

    // Deletion takes the same lock as record edits, here for a contact with a write in flight.
    void deletingWaitsForAnEditInFlight()
    {
        Started f;
        f.writer.blocking->store(true);
        auto edit = track(f.engine->mutateRecord(QStringLiteral("1"), addTag(QStringLiteral("late"))));
        QTRY_COMPARE(f.writer.entered->load(), 1);
        auto deletion = track(f.engine->deleteContact(QStringLiteral("1")));
        QCoreApplication::processEvents();
        QVERIFY(!deletion->done);

        f.writer.blocking->store(false);
        f.writer.letOneThrough();
        QTRY_VERIFY(deletion->done);
        QVERIFY(edit->succeeded() && deletion->succeeded());
        // If the deletion had overtaken the edit, the late write would have left a record for a
        // contact that no longer exists.
        QCOMPARE(f.store->record(QStringLiteral("1")), std::nullopt);
        QCOMPARE(f.listedIds(), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    }

    // Clearing an id outside the list still counts as a change of records and photos, so both
    // counters move, but with no profile affected the list is not announced.
    void forgettingAContactNotListedRaisesBothVersions()
    {
        Started f;
        QSignalSpy published(f.engine.get(), &ProfileSyncEngine::profilesChanged);
        const qint64 dataVersion = f.engine->dataVersion();
        const qint64 photoVersion = f.engine->photoVersion();
        syncWait(f.engine->removeRecord(QStringLiteral("unknown")));
        QCOMPARE(f.engine->dataVersion(), dataVersion + 1);
        QCOMPARE(f.engine->photoVersion(), photoVersion + 1);
        QCOMPARE(published.count(), 0);
    }

    // An empty record is left out of the store, because the list shows an empty record for a
    // contact without a stored one anyway.
    void createContactStoresOnlyARecordThatHoldsSomething()
    {
        Started f;
        ContactDraft draft;
        draft.givenName = QStringLiteral("Dee");
        const qint64 version = f.engine->dataVersion();
        // createContact returns the id given to the new contact, which is the handle for all the
        // lookups that follow.
        const QString plain = syncWait(f.engine->createContact(draft, PalloRecord::empty()));
        QCOMPARE(f.store->record(plain), std::nullopt);
        QCOMPARE(f.engine->profile(plain)->record, PalloRecord::empty());
        QCOMPARE(f.engine->profile(plain)->person->givenName, QStringLiteral("Dee"));
        QCOMPARE(f.engine->dataVersion(), version + 2); // the published list and the operation

        PalloRecord record;
        record.about = QStringLiteral("met at the lake");
        draft.givenName = QStringLiteral("Eli");
        const QString withRecord = syncWait(f.engine->createContact(draft, record));
        QCOMPARE(f.store->record(withRecord)->about, QStringLiteral("met at the lake"));
        QCOMPARE(f.engine->profile(withRecord)->record->about, QStringLiteral("met at the lake"));
        // Three people at the start plus the two created here.
        QCOMPARE(f.listedIds().size(), 5);
    }

    // A successful change to the address book is followed by a new list, while a failed one costs
    // neither a fetch nor a version step.
    void updateContactRefreshesAndFailuresChangeNothing()
    {
        Started f;
        // The draft starts from the listed person, so the given name is the one field this test
        // changes.
        ContactDraft draft(f.engine->profile(QStringLiteral("1"))->person);
        draft.givenName = QStringLiteral("Zoe");
        syncWait(f.engine->updateContact(QStringLiteral("1"), draft));
        QCOMPARE(f.engine->profile(QStringLiteral("1"))->person->givenName, QStringLiteral("Zoe"));
        // Renaming Ann to Zoe moves her behind Bo and Cy, so the list was sorted again and not
        // merely edited in place.
        QCOMPARE(f.listedIds().last(), QStringLiteral("1"));

        // Read after the successful update, so that any refresh caused by the failing one would
        // show as a difference.
        const int fetches = f.repository->fetchCount();
        const qint64 version = f.engine->dataVersion();
        try {
            syncWait(f.engine->updateContact(QStringLiteral("nobody"), draft));
            QFAIL("updating a missing contact succeeded");
        } catch (const PalloError &error) {
            QCOMPARE(error, PalloError::notFound(QStringLiteral("nobody")));
        }
        QCOMPARE(f.repository->fetchCount(), fetches);
        QCOMPARE(f.engine->dataVersion(), version);
    }

    // The deleted profile is taken out of the list directly. Its record and photo override go with
    // it, and the address book is not read again.
    void deleteContactDropsItWithoutARefresh()
    {
        Started f;
        syncWait(f.engine->updateRecord(QStringLiteral("2"), addTag(QStringLiteral("t"))));
        syncWait(f.engine->setPhoto(QByteArray("jpeg"), QStringLiteral("2")));
        const int fetches = f.repository->fetchCount();
        const qint64 version = f.engine->dataVersion();
        const qint64 photoVersion = f.engine->photoVersion();

        syncWait(f.engine->deleteContact(QStringLiteral("2")));
        QCOMPARE(f.listedIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        QCOMPARE(f.store->record(QStringLiteral("2")), std::nullopt);
        QCOMPARE(syncWait(f.photos->read(QStringLiteral("2"))), PhotoOverride::none());
        QCOMPARE(f.repository->fetchCount(), fetches);
        QCOMPARE(f.engine->dataVersion(), version + 1);
        // Deleting leaves the photo version alone although the override is gone, which differs
        // from removeRecord.
        QCOMPARE(f.engine->photoVersion(), photoVersion);
    }

    // The address book decides: if it refuses the deletion, the profile and its record stay. A
    // leftover photo file, on the other hand, must not turn a completed deletion into a failure.
    void aFailedDeleteChangesNothingAndAStuckPhotoDoesNotStopIt()
    {
        Started f;
        syncWait(f.engine->updateRecord(QStringLiteral("3"), addTag(QStringLiteral("t"))));
        f.repository->setPeople({makePerson(QStringLiteral("1"), QStringLiteral("Ann")),
                                 makePerson(QStringLiteral("2"), QStringLiteral("Bo"))});
        // "3" is listed but the address book no longer has it: the delete fails.
        QVERIFY_THROWS_EXCEPTION(PalloError, syncWait(f.engine->deleteContact(QStringLiteral("3"))));
        QVERIFY(f.engine->profile(QStringLiteral("3")));
        QVERIFY(f.store->record(QStringLiteral("3")));

        // A photo file that cannot be removed (a non-empty folder in its place).
        QVERIFY(QDir().mkpath(QDir(f.photosFolder()).filePath(QStringLiteral("1.jpg/inside"))));
        // syncWait would pass an exception on and fail the test, so reaching the next line shows
        // that the photo problem was not reported as an error.
        syncWait(f.engine->deleteContact(QStringLiteral("1")));
        QVERIFY(!f.engine->profile(QStringLiteral("1")));
    }

    // The row's text selects the operation in the test below, so the three ways of writing to the
    // address book go through the same checks.
    void aTimedOutWriteRefreshesAndIsNeverRetried_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("create") << QStringLiteral("create");
        QTest::newRow("update") << QStringLiteral("update");
        QTest::newRow("delete") << QStringLiteral("delete");
    }

    // After a timeout the engine cannot know whether the write will still land. It reports the
    // error and reads the address book again. Repeating the write could, for example, create the
    // same contact twice.
    void aTimedOutWriteRefreshesAndIsNeverRetried()
    {
        QFETCH(QString, write);
        // The short limit makes the held write time out quickly.
        auto contacts = std::make_shared<GatedContactRepository>(threePeople(), 40ms);
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        const int fetches = contacts->state().fetchCount;
        auto gate = contacts->holdWrites();

        ContactDraft draft;
        draft.givenName = QStringLiteral("Zed");
        try {
            if (write == QLatin1String("create")) {
                syncWait(f.engine->createContact(draft, PalloRecord::empty()));
            } else if (write == QLatin1String("update")) {
                syncWait(f.engine->updateContact(QStringLiteral("1"), draft));
            } else {
                syncWait(f.engine->deleteContact(QStringLiteral("1")));
            }
            QFAIL("the write did not time out");
        } catch (const PalloError &error) {
            QCOMPARE(error, PalloError::timedOut());
        }
        // The list was refreshed, and shows what the address book holds now.
        QCOMPARE(contacts->state().fetchCount, fetches + 1);
        // Three people in all three rows: the held write has not landed, so neither the creation
        // nor the deletion shows yet.
        QCOMPARE(f.listedIds().size(), 3);

        // The write lands late: the list follows, and nothing wrote it a second time.
        gate->open();
        QTRY_COMPARE(contacts->state().fetchCount, fetches + 2);
        // Checked after the late write has landed: one write in total, so the engine did not send
        // it again.
        QCOMPARE(contacts->state().writeCount, 1);
        // The list is polled because the fetch counter rises before the new list is published.
        if (write == QLatin1String("create")) {
            QTRY_COMPARE(f.listedIds().size(), 4);
        } else if (write == QLatin1String("update")) {
            QTRY_COMPARE(f.engine->profile(QStringLiteral("1"))->person->givenName, QStringLiteral("Zed"));
        } else {
            QTRY_COMPARE(f.listedIds(), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
        }
    }

    // A fetch answer taken before a deletion is out of date. Publishing it would bring the deleted
    // contact back, so the engine has to notice the deletion and fetch again.
    void aContactDeletedDuringAPassDoesNotComeBack()
    {
        auto contacts = std::make_shared<GatedContactRepository>(threePeople());
        EngineFixture f(contacts);
        syncWait(f.engine->start());
        auto gate = contacts->holdFetches(); // this pass's answer still holds "2"
        auto pass = track(f.engine->refresh());
        // Must come before the stale answer is let go, or the replacement fetch would be held as
        // well and the pass would not end.
        contacts->clearHolds();
        syncWait(f.engine->deleteContact(QStringLiteral("2")));
        QCOMPARE(f.listedIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));

        gate->open();
        QTRY_VERIFY(pass->succeeded());
        QCOMPARE(f.listedIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        QCOMPARE(contacts->state().fetchCount, 3); // the stale answer was replaced by a new pass
    }
};

// Runs the tests with a core application, which supplies the event loop without a window system.
// The moc file is included after it because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProfileSyncEdits)
#include "tst_ProfileSyncEdits.moc"
