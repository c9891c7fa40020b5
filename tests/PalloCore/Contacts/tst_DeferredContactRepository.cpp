#include "PalloCore/Contacts/DeferredContactRepository.h"

#include "PalloCore/Contacts/InMemoryContactRepository.h"

#include "ContactTestSupport.h"
#include "SyncWait.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestDeferredContactRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Calls made before the repository exists wait for it, then are its calls, in their order.
    void callsWaitForTheRepositoryThenReachIt()
    {
        DeferredContactRepository deferred;
        QCOMPARE(deferred.authorizationStatus(), ContactsAuthorization::authorized);
        auto target = std::make_shared<InMemoryContactRepository>(QList<Person>{makePerson("a", "Ada")});

        auto fetched = std::make_shared<QList<Person>>();
        auto fetch = track([](DeferredContactRepository *repository, std::shared_ptr<QList<Person>> into) -> QCoro::Task<void> {
            *into = co_await repository->fetchPeople();
        }(&deferred, fetched));
        ContactDraft draft;
        draft.givenName = QStringLiteral("Grace");
        auto create = track(deferred.create(draft));
        QCoreApplication::processEvents();
        QVERIFY(!fetch->done);
        QVERIFY(!create->done);
        QCOMPARE(target->fetchCount(), 0);

        deferred.attach(target);
        QTRY_VERIFY(fetch->done && create->done);
        QVERIFY2(fetch->succeeded(), qPrintable(fetch->message()));
        QVERIFY2(create->succeeded(), qPrintable(create->message()));
        // The fetch came first: it saw the book before the new contact was added.
        QCOMPARE(fetched->size(), 1);
        QCOMPARE(target->people().size(), 2);
        QCOMPARE(syncWait(deferred.fetchPeople()).size(), 2);

        // A fetch's pages reach the caller as the repository hands them over.
        target->setPageSize(1);
        QList<qsizetype> loaded;
        QCOMPARE(syncWait(deferred.fetchPeople([&loaded](const PeoplePage &page) { loaded << page.loaded; })).size(), 2);
        QCOMPARE(loaded, (QList<qsizetype>{1, 2}));

        // The repository's state and changes are the deferred one's.
        target->setStatus(ContactsAuthorization::denied);
        QCOMPARE(deferred.authorizationStatus(), ContactsAuthorization::denied);
        QSignalSpy changed(&deferred, &ContactRepository::contactsChanged);
        target->notifyChange();
        QCOMPARE(changed.count(), 1);
    }

    // A repository that cannot be made leaves an unreachable address book: waiting and later
    // calls fail as one, never hang until their limit.
    void callsFailWhenTheRepositoryCannotBeMade()
    {
        DeferredContactRepository deferred;
        QSignalSpy changed(&deferred, &ContactRepository::contactsChanged);
        auto waiting = track(deferred.fetchPeople());
        QCoreApplication::processEvents();
        QVERIFY(!waiting->done);

        deferred.fail(QStringLiteral("no such module"));
        QTRY_VERIFY(waiting->done);
        QVERIFY(waiting->failed());
        QCOMPARE(waiting->message(), PalloError::contactsDenied().message());
        QCOMPARE(deferred.authorizationStatus(), ContactsAuthorization::denied);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(syncWait(deferred.requestAccess()), ContactsAuthorization::denied);
        auto later = track(deferred.imageData(QStringLiteral("a")));
        QTRY_VERIFY(later->done);
        QCOMPARE(later->message(), PalloError::contactsDenied().message());
    }

    // The wait counts against the call's own limit.
    void aWaitLongerThanTheLimitTimesOut()
    {
        auto deferred = std::make_unique<DeferredContactRepository>(std::chrono::milliseconds(20));
        auto waiting = track(deferred->fetchPeople());
        QTRY_VERIFY(waiting->done);
        QCOMPARE(waiting->message(), PalloError::timedOut().message());
        // The wait left behind ends with the repository, through the event loop.
        deferred.reset();
        QCoreApplication::sendPostedEvents();
    }
};

QTEST_GUILESS_MAIN(TestDeferredContactRepository)
#include "tst_DeferredContactRepository.moc"
