/*
 * Pins down the in-memory address book: how a ContactDraft is made from a Person and compared, how
 * the authorization status decides what access requests and fetches give, and how create, update
 * and delete change the list of people. Calls go through the repository's coroutine interface, and
 * syncWait() runs them to their end so that results and exceptions can be checked in plain code.
 * The people() and images() accessors then show the stored state without another fetch.
 * Repositories are local to a test, so no state passes between tests.
 */
#include "PalloCore/Contacts/InMemoryContactRepository.h"

#include "ContactTestSupport.h"
#include "SyncWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH carry values as metatypes, so the enum has to be declared as one.
Q_DECLARE_METATYPE(ContactsAuthorization)

namespace {

// Two emails and two phones let a test tell a change to the first entry from a replacement of the
// whole list.
Person annWithAddresses()
{
    Person person = makePerson(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"));
    person.emails = {LabeledValue{QStringLiteral("home"), QStringLiteral("ann@home.example")},
                     LabeledValue{QStringLiteral("work"), QStringLiteral("ann@work.example")}};
    person.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("+41 79 000 00 01")},
                     LabeledValue{QStringLiteral("home"), QStringLiteral("+41 44 000 00 02")}};
    person.birthday = DateComponents{1990, 4, 12};
    person.thumbnail = QByteArray("thumb");
    person.hasFullImage = true;
    return person;
}

// Runs the call and returns a copy of the E it throws. An exception of another type passes through
// to the test, and a call that succeeds ends in the runtime_error below, so a missing failure
// cannot go unnoticed.
template <typename E> E failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &error) {
        return error;
    }
    throw std::runtime_error("no failure of the expected type");
}

} // namespace

class TestInMemoryContactRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void draftEquality()
    {
        QCOMPARE(ContactDraft(), ContactDraft());
        ContactDraft clearing;
        clearing.clearBirthday = true;
        QVERIFY(clearing != ContactDraft());
        ContactDraft dated;
        // A birthday may lack its year; equality compares the parts by value.
        dated.birthday = DateComponents{std::nullopt, 4, 12};
        QVERIFY(dated != ContactDraft());
        ContactDraft sameDate;
        sameDate.birthday = DateComponents{std::nullopt, 4, 12};
        QCOMPARE(dated, sameDate);
    }

    void draftFromPerson()
    {
        Person bare = makePerson(QStringLiteral("b"), QStringLiteral(" Bo "), QString());
        bare.birthday = DateComponents{std::nullopt, 2, 29};
        // The draft copies names as they are, spaces included; trimming happens when the
        // repository writes it.
        const ContactDraft draft(bare);
        QCOMPARE(draft.givenName, QStringLiteral(" Bo "));
        QVERIFY(draft.organization.isEmpty() && draft.jobTitle.isEmpty());
        QVERIFY(draft.email.isEmpty() && draft.phone.isEmpty());
        QCOMPARE(draft.birthday, bare.birthday);
        QVERIFY(!draft.clearBirthday);

        Person spaced = bare;
        spaced.organization = QStringLiteral("Acme");
        // The first address is only blanks, so the draft takes the second one, again untrimmed.
        spaced.emails = {LabeledValue{QStringLiteral("home"), QStringLiteral("   ")},
                         LabeledValue{QStringLiteral("work"), QStringLiteral(" b@example.org ")}};
        const ContactDraft fromSpaced(spaced);
        QCOMPARE(fromSpaced.email, QStringLiteral(" b@example.org "));
        QCOMPARE(fromSpaced.organization, QStringLiteral("Acme"));
    }

    void requestAccess_data()
    {
        QTest::addColumn<ContactsAuthorization>("before");
        QTest::addColumn<ContactsAuthorization>("after");
        // The only row where asking changes the status; the others show that a decision already
        // made stays.
        QTest::newRow("notDetermined")
            << ContactsAuthorization::notDetermined << ContactsAuthorization::authorized;
        QTest::newRow("denied") << ContactsAuthorization::denied << ContactsAuthorization::denied;
        QTest::newRow("restricted") << ContactsAuthorization::restricted << ContactsAuthorization::restricted;
        QTest::newRow("limited") << ContactsAuthorization::limited << ContactsAuthorization::limited;
    }

    void requestAccess()
    {
        QFETCH(ContactsAuthorization, before);
        QFETCH(ContactsAuthorization, after);
        InMemoryContactRepository repository({}, before);
        QCOMPARE(syncWait(repository.requestAccess()), after);
        QCOMPARE(repository.authorizationStatus(), after);
    }

    void fetchFollowsTheState_data()
    {
        QTest::addColumn<ContactsAuthorization>("status");
        QTest::addColumn<int>("failure"); // -1: the people; else a PalloError case
        // Not having asked yet does not stop a fetch: this row expects the people, like authorized
        // and limited.
        QTest::newRow("notDetermined") << ContactsAuthorization::notDetermined << -1;
        QTest::newRow("authorized") << ContactsAuthorization::authorized << -1;
        QTest::newRow("limited") << ContactsAuthorization::limited << -1;
        QTest::newRow("denied") << ContactsAuthorization::denied << int(PalloError::Case::contactsDenied);
        QTest::newRow("restricted") << ContactsAuthorization::restricted
                                    << int(PalloError::Case::contactsRestricted);
    }

    void fetchFollowsTheState()
    {
        QFETCH(ContactsAuthorization, status);
        QFETCH(int, failure);
        const QList<Person> people{annWithAddresses(),
                                   makePerson(QStringLiteral("bo"), QStringLiteral("Bo"))};
        InMemoryContactRepository repository(people, status);
        if (failure < 0) {
            QCOMPARE(syncWait(repository.fetchPeople()), people);
        } else {
            const auto error = failureOf<PalloError>([&] { syncWait(repository.fetchPeople()); });
            QCOMPARE(int(error.kind()), failure);
        }
        // A refused fetch counts as well as an answered one.
        QCOMPARE(repository.fetchCount(), 1);
    }

    void fetchWaitsForItsDelay()
    {
        // The fourth argument is the delay; the empty braces before it are the images.
        InMemoryContactRepository repository({annWithAddresses()}, ContactsAuthorization::authorized, {},
                                             60ms);
        QCOMPARE(repository.fetchDelay(), std::optional<std::chrono::milliseconds>(60ms));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(syncWait(repository.fetchPeople()).size(), 1);
        QVERIFY(clock.elapsed() >= 60);
    }

    void aFetchInFlightOutlivesItsRepository()
    {
        auto repository = std::make_unique<InMemoryContactRepository>(QList<Person>{annWithAddresses()},
                                                                      ContactsAuthorization::authorized,
                                                                      QHash<QString, QByteArray>{}, 20ms);
        // track() starts the fetch, which is still waiting out its 20 ms when the repository is
        // destroyed; the call must therefore keep what it needs alive itself.
        auto fetch = track(repository->fetchPeople());
        repository.reset();
        QTRY_VERIFY(fetch->succeeded());
    }

    void createTrimsAndAppends()
    {
        InMemoryContactRepository repository({annWithAddresses()});
        ContactDraft draft;
        // Blanks and the line break around values are to be trimmed: the given name becomes
        // "Cleo", while an organization of three spaces ends up unset.
        draft.givenName = QStringLiteral("  Cleo\n");
        draft.familyName = QStringLiteral("Park ");
        draft.organization = QStringLiteral("   ");
        draft.jobTitle = QStringLiteral(" Pilot ");
        draft.phone = QStringLiteral(" +1 555 0100 ");
        draft.birthday = DateComponents{std::nullopt, 7, 1};
        draft.clearBirthday = true; // has no effect on a new contact here
        const QString id = syncWait(repository.create(draft));
        QVERIFY(id.endsWith(QStringLiteral(":ABPerson")));
        // 36 characters, as in a UUID without braces, plus the nine of ":ABPerson".
        QCOMPARE(id.size(), 36 + 9);
        // Upper-casing also turns the suffix into ":ABPERSON", so it is put back; the two sides
        // match only if the part before it has no lowercase letters.
        QCOMPARE(id, id.toUpper().replace(QStringLiteral(":ABPERSON"), QStringLiteral(":ABPerson")));

        const QList<Person> people = syncWait(repository.fetchPeople());
        QCOMPARE(people.size(), 2);
        const Person &created = people.last();
        QCOMPARE(created.id, id);
        QCOMPARE(created.givenName, QStringLiteral("Cleo"));
        QCOMPARE(created.familyName, QStringLiteral("Park"));
        QCOMPARE(created.organization, std::nullopt);
        QCOMPARE(created.jobTitle, std::optional<QString>(QStringLiteral("Pilot")));
        QVERIFY(created.emails.isEmpty());
        // A new phone gets the label mobile; the email created below gets work.
        QCOMPARE(created.phones,
                 (QList<LabeledValue>{{QStringLiteral("mobile"), QStringLiteral("+1 555 0100")}}));
        QCOMPARE(created.birthday, draft.birthday);
        QCOMPARE(created.thumbnail, std::nullopt);
        QVERIFY(!created.hasFullImage);

        ContactDraft withEmail;
        withEmail.email = QStringLiteral("dee@example.org");
        syncWait(repository.create(withEmail));
        QCOMPARE(repository.people().last().emails,
                 (QList<LabeledValue>{{QStringLiteral("work"), QStringLiteral("dee@example.org")}}));
    }

    void updateWritesTheFirstAddressAndKeepsTheRest()
    {
        InMemoryContactRepository repository({annWithAddresses()});
        // Starting from the person fills the draft with her current values, so the lines below are
        // the only edits.
        ContactDraft draft(annWithAddresses());
        draft.email = QStringLiteral(" ann@new.example ");
        // A blank phone means no change here: both numbers stay, as checked below.
        draft.phone = QStringLiteral("   ");
        draft.organization = QStringLiteral(" Acme ");
        syncWait(repository.update(QStringLiteral("ann"), draft));
        const Person updated = repository.people().first();
        // Only the address changes; the label home stays with the first entry and the second is
        // untouched.
        QCOMPARE(updated.emails,
                 (QList<LabeledValue>{{QStringLiteral("home"), QStringLiteral("ann@new.example")},
                                      {QStringLiteral("work"), QStringLiteral("ann@work.example")}}));
        QCOMPARE(updated.phones, annWithAddresses().phones);
        QCOMPARE(updated.organization, std::optional<QString>(QStringLiteral("Acme")));
        QCOMPARE(updated.birthday, annWithAddresses().birthday);
        QCOMPARE(updated.thumbnail, annWithAddresses().thumbnail);
        QVERIFY(updated.hasFullImage);

        ContactDraft clearing(updated);
        // With both a date and the clear flag set, the flag wins on update and no birthday is
        // left; on create the date was kept.
        clearing.birthday = DateComponents{2000, 1, 1};
        clearing.clearBirthday = true;
        syncWait(repository.update(QStringLiteral("ann"), clearing));
        QCOMPARE(repository.people().first().birthday, std::nullopt);

        // This draft is made from a person without a birthday, so the update has to add a date,
        // not just replace one.
        ContactDraft dating(repository.people().first());
        dating.birthday = DateComponents{std::nullopt, 3, 3};
        syncWait(repository.update(QStringLiteral("ann"), dating));
        QCOMPARE(repository.people().first().birthday, dating.birthday);
    }

    void updateAndDeleteOfAnUnknownIdFail()
    {
        InMemoryContactRepository repository({annWithAddresses()});
        const auto updateError = failureOf<PalloError>(
            [&] { syncWait(repository.update(QStringLiteral("nobody"), ContactDraft())); });
        QCOMPARE(updateError, PalloError::notFound(QStringLiteral("nobody")));
        const auto deleteError =
            failureOf<PalloError>([&] { syncWait(repository.deleteContact(QStringLiteral("nobody"))); });
        QCOMPARE(deleteError, PalloError::notFound(QStringLiteral("nobody")));
        // Neither failed call may leave a trace in the list.
        QCOMPARE(repository.people(), QList<Person>{annWithAddresses()});
    }

    void deleteRemovesTheContactButKeepsItsImage()
    {
        const QHash<QString, QByteArray> images{{QStringLiteral("ann"), QByteArray("full")}};
        InMemoryContactRepository repository({annWithAddresses()}, ContactsAuthorization::authorized, images);
        QCOMPARE(syncWait(repository.imageData(QStringLiteral("ann"))), std::optional<QByteArray>("full"));
        // An id without an image gives an empty optional, not an error; "bo" is not even in the
        // book.
        QCOMPARE(syncWait(repository.imageData(QStringLiteral("bo"))), std::nullopt);
        syncWait(repository.deleteContact(QStringLiteral("ann")));
        QVERIFY(repository.people().isEmpty());
        // Images are kept apart from the people, by contact id, so deletion leaves the entry in
        // place.
        QCOMPARE(repository.images(), images);
    }

    void changeSignalsReachEveryReceiverAndOnlyOnNotify()
    {
        InMemoryContactRepository repository({annWithAddresses()});
        QSignalSpy first(&repository, &ContactRepository::contactsChanged);
        QSignalSpy second(&repository, &ContactRepository::contactsChanged);
        repository.notifyChange();
        repository.notifyChange();
        QCOMPARE(first.count(), 2);
        QCOMPARE(second.count(), 2);

        // Writes through the repository itself emit nothing, so after these three the count is
        // still 2.
        const QString id = syncWait(repository.create(ContactDraft()));
        syncWait(repository.update(id, ContactDraft()));
        syncWait(repository.deleteContact(id));
        QCOMPARE(first.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestInMemoryContactRepository)
#include "tst_InMemoryContactRepository.moc"
