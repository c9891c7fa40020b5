#include "PalloPlatform/Contacts/EdsContactRepository.h"

#include "PalloCore/Common/PalloError.h"

#include "SyncWait.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

template <typename T> std::optional<PalloError> failureOf(QCoro::Task<T> task)
{
    try {
        syncWait(std::move(task));
    } catch (const PalloError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Without a reachable Evolution Data Server (here: no session bus at all) the address book is
// unavailable: every call fails at once with contactsDenied, nothing hangs.
class TestEdsContactRepositoryOffline : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Before anything reaches for the bus: a session bus that does not exist.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + m_home.filePath(QStringLiteral("no-bus")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
    }

    void everyCallIsDenied()
    {
        EdsContactRepository repository;
        // Nothing to ask permission for: authorized until the connection the constructor started
        // fails, which it does without waiting for any time limit.
        QCOMPARE(repository.authorizationStatus(), ContactsAuthorization::authorized);
        QTRY_COMPARE_WITH_TIMEOUT(repository.authorizationStatus(), ContactsAuthorization::denied, 5000);

        const std::optional<PalloError> denied = PalloError::contactsDenied();
        QCOMPARE(failureOf(repository.fetchPeople()), denied);
        QCOMPARE(failureOf(repository.create(ContactDraft())), denied);
        QCOMPARE(failureOf(repository.imageData(QStringLiteral("system-address-book:a"))), denied);
        QCOMPARE(failureOf(repository.update(QStringLiteral("system-address-book:a"), ContactDraft())),
                 denied);
        QCOMPARE(failureOf(repository.deleteContact(QStringLiteral("system-address-book:a"))), denied);
        QCOMPARE(syncWait(repository.requestAccess()), ContactsAuthorization::denied);
        QCOMPARE(repository.authorizationStatus(), ContactsAuthorization::denied);
        QVERIFY(repository.watchedAddressBooks().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEdsContactRepositoryOffline)
#include "tst_EdsContactRepositoryOffline.moc"
