#include "PalloPlatform/AddressBook/AddressBookModule.h"

#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Contacts/DeferredContactRepository.h"
#include "PalloCore/Moments/DeferredCalendarRepository.h"
#include "PalloPlatform/Common/PlatformError.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

// The address-book module as the live environment loads it: its gateways, made on the other side
// of the module boundary, serve the environment's own through their calls, signals and errors.
class TestAddressBookModule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireTestSession(); }

    void theModulesGatewaysServeTheEnvironments()
    {
        const AddressBookModule::Make make =
            syncWait(AddressBookModule::load(QStringLiteral(PALLO_ADDRESS_BOOK_MODULE)));
        const std::function<QStringList()> ownAddresses = [] { return QStringList{QStringLiteral("me@example.org")}; };
        AddressBookModule::Gateways gateways;
        make(&ownAddresses, &gateways);
        QVERIFY(gateways.contacts && gateways.calendar);
        DeferredContactRepository contacts;
        DeferredCalendarRepository calendar;
        contacts.attach(gateways.contacts);
        calendar.attach(gateways.calendar);
        QCOMPARE(syncWait(contacts.requestAccess()), ContactsAuthorization::authorized);
        // Read once first, so that the book's change view is live before the write.
        syncWait(contacts.fetchPeople());
        QSignalSpy changed(&contacts, &ContactRepository::contactsChanged);

        ContactDraft draft;
        draft.givenName = QStringLiteral("Grace");
        draft.familyName = QStringLiteral("Hopper");
        const QString id = syncWait(contacts.create(draft));
        const QList<Person> people = syncWait(contacts.fetchPeople());
        QVERIFY(std::any_of(people.begin(), people.end(),
                            [&id](const Person &person) { return person.id == id && person.givenName == u"Grace"; }));
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 20000);

        // A failure inside the module reaches the caller as the error it is.
        try {
            syncWait(contacts.update(id + QStringLiteral("-gone"), draft));
            QFAIL("updating a contact that does not exist succeeded");
        } catch (const PalloError &error) {
            QCOMPARE(error.message(), PalloError::notFound(id + QStringLiteral("-gone")).message());
        }
        syncWait(contacts.deleteContact(id));

        QCOMPARE(syncWait(calendar.authorizationStatus()), CalendarAccess::fullAccess);
    }

    void aModuleThatCannotBeLoadedIsReported()
    {
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 syncWait(AddressBookModule::load(QStringLiteral("/nonexistent/pallo-address-book.so"))));
    }
};

QTEST_GUILESS_MAIN(TestAddressBookModule)
#include "itst_AddressBookModule.moc"
