#include "PalloPlatform/Contacts/EdsContactRepository.h"

#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"
#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchEngine.h"
#include "PalloCore/Search/SearchIndex.h"
#include "PalloPlatform/Glib/GAsync.h"

#include "EdsTestClient.h"
#include "SyncWait.h"
#include "TestSession.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <libebook/libebook.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace {

using namespace EdsTestClient;

QCoro::Task<void> addCards(GRef<EBookClient> client, QList<QByteArray> vcards)
{
    GSList *contacts = nullptr;
    for (const QByteArray &vcard : vcards) {
        contacts = g_slist_prepend(contacts, e_contact_new_from_vcard(vcard.constData()));
    }
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_add_contacts(client.get(), contacts, E_BOOK_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    g_slist_free_full(contacts, g_object_unref);
    GError *raw = nullptr;
    e_book_client_add_contacts_finish(client.get(), outcome.result.get(), nullptr, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_add_contacts");
}

QCoro::Task<void> removeCard(GRef<EBookClient> client, QString uid)
{
    const QByteArray uidBytes = uid.toUtf8();
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_remove_contact_by_uid(client.get(), uidBytes.constData(), E_BOOK_OPERATION_FLAG_NONE, c, cb,
                                            d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    GError *raw = nullptr;
    e_book_client_remove_contact_by_uid_finish(client.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_remove_contact_by_uid");
}

QCoro::Task<void> modifyCard(GRef<EBookClient> client, GRef<EContact> contact)
{
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_modify_contact(client.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    GError *raw = nullptr;
    e_book_client_modify_contact_finish(client.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_modify_contact");
}

// A new local address book, committed to the registry; returns its uid.
QCoro::Task<QString> createAddressBook(GRef<ESourceRegistry> registry, QString name,
                                       QByteArray backend = QByteArrayLiteral("local"))
{
    GError *raw = nullptr;
    const GRef<ESource> source = GRef<ESource>::adopt(e_source_new(nullptr, nullptr, &raw));
    GErrorPtr newError(raw);
    throwIfGError(newError, "e_source_new");
    e_source_set_display_name(source.get(), name.toUtf8().constData());
    e_source_set_parent(source.get(), "local-stub");
    auto *book =
        static_cast<ESourceBackend *>(e_source_get_extension(source.get(), E_SOURCE_EXTENSION_ADDRESS_BOOK));
    e_source_backend_set_backend_name(book, backend.constData());
    auto start = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_source_registry_commit_source(registry.get(), source.get(), c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    raw = nullptr;
    e_source_registry_commit_source_finish(registry.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_source_registry_commit_source");
    co_return QString::fromUtf8(e_source_get_uid(source.get()));
}

// Changes an address book's source with `change` and waits until the registry has stored it.
QCoro::Task<void> changeSource(GRef<ESourceRegistry> registry, QString uid,
                               std::function<void(ESource *)> change)
{
    const GRef<ESource> source =
        GRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
    if (!source) {
        throw std::runtime_error("no such address book");
    }
    change(source.get());
    auto start = [&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_source_write(source.get(), c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    GError *raw = nullptr;
    e_source_write_finish(source.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_source_write");
}

QCoro::Task<void> setEnabled(GRef<ESourceRegistry> registry, QString uid, bool enabled)
{
    return changeSource(std::move(registry), std::move(uid),
                        [enabled](ESource *source) { e_source_set_enabled(source, enabled); });
}

QCoro::Task<void> setBackend(GRef<ESourceRegistry> registry, QString uid, QByteArray backend)
{
    return changeSource(std::move(registry), std::move(uid), [backend](ESource *source) {
        auto *book =
            static_cast<ESourceBackend *>(e_source_get_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK));
        e_source_backend_set_backend_name(book, backend.constData());
    });
}

QStringList enabledBookUids(ESourceRegistry *registry)
{
    QStringList uids;
    GList *list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList *item = list; item; item = item->next) {
        uids.append(QString::fromUtf8(e_source_get_uid(E_SOURCE(item->data))));
    }
    g_list_free_full(list, g_object_unref);
    return uids;
}

QCoro::Task<void> removeAddressBook(GRef<ESourceRegistry> registry, QString uid)
{
    const GRef<ESource> source =
        GRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
    if (!source) {
        throw std::runtime_error("no such address book");
    }
    auto start = [&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_source_remove(source.get(), c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(start, 30s);
    GError *raw = nullptr;
    e_source_remove_finish(source.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_source_remove");
}

QByteArray pngPhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QSize imageSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

std::optional<Person> personWithId(const QList<Person> &people, const QString &id)
{
    for (const Person &person : people) {
        if (person.id == id) {
            return person;
        }
    }
    return std::nullopt;
}

QStringList idsOf(const QList<Person> &people)
{
    QStringList ids;
    for (const Person &person : people) {
        ids.append(person.id);
    }
    return ids;
}

// The repository's people once they list every one of `ids` (at most 30 s): another program's
// cards are fetched once the book's view has reported them.
QList<Person> fetchListing(ContactRepository &repository, const QStringList &ids)
{
    const QDeadlineTimer deadline(30000);
    QList<Person> people;
    for (;;) {
        people = syncWait(repository.fetchPeople());
        const QStringList listed = idsOf(people);
        if (std::all_of(ids.cbegin(), ids.cend(), [&listed](const QString &id) { return listed.contains(id); }) ||
            deadline.hasExpired()) {
            return people;
        }
        QTest::qWait(20);
    }
}

template <typename T> std::optional<PalloError> failureOf(QCoro::Task<T> task)
{
    try {
        syncWait(std::move(task));
    } catch (const PalloError &error) {
        return error;
    }
    return std::nullopt;
}

const QString kSystemBook = QStringLiteral("system-address-book");

LabeledValue lv(const char *label, const char *value)
{
    return LabeledValue{QString::fromUtf8(label), QString::fromUtf8(value)};
}

} // namespace

// The system address book through the repository, against the private session's Evolution Data
// Server, with a second client changing the same books.
class TestEdsContactRepository : public QObject {
    Q_OBJECT

    GRef<ESourceRegistry> m_registry;
    GRef<EBookClient> m_systemBook;
    std::unique_ptr<EdsContactRepository> m_repository;

private Q_SLOTS:
    void initTestCase()
    {
        requireTestSession();
        m_registry = syncWait(openRegistry());
        m_systemBook = syncWait(connectBook(m_registry, kSystemBook));
        m_repository = std::make_unique<EdsContactRepository>();
        QCOMPARE(syncWait(m_repository->requestAccess()), ContactsAuthorization::authorized);
        QCOMPARE(m_repository->authorizationStatus(), ContactsAuthorization::authorized);
    }

    void cleanupTestCase() { m_repository.reset(); }

    // The first fetch waits for the book's view to go live, so its read is kept: with nothing
    // changed, the next fetch reads nothing and answers with the same list.
    void firstReadIsKept()
    {
        EdsContactRepository &repository = *m_repository;
        const QList<Person> first = syncWait(repository.fetchPeople());
        QCOMPARE(repository.watchedAddressBooks(), QStringList{kSystemBook});
        QVERIFY(syncWait(repository.fetchPeople()).isSharedWith(first));
    }

    void createFetchUpdateDelete()
    {
        EdsContactRepository &repository = *m_repository;
        ContactDraft draft;
        draft.givenName = QStringLiteral(" Ada ");
        draft.familyName = QStringLiteral("Lovelace");
        draft.organization = QStringLiteral("Analytical Engines");
        draft.jobTitle = QStringLiteral("Programmer");
        draft.email = QStringLiteral("ada@example.org");
        draft.phone = QStringLiteral("+44 20 0000 0001");
        draft.birthday = DateComponents{std::nullopt, 12, 10};
        const QString id = syncWait(repository.create(draft));
        QVERIFY2(id.startsWith(kSystemBook + QLatin1Char(':')), qPrintable(id));

        std::optional<Person> person = personWithId(syncWait(repository.fetchPeople()), id);
        QVERIFY(person);
        QCOMPARE(person->givenName, QStringLiteral("Ada"));
        QCOMPARE(person->familyName, QStringLiteral("Lovelace"));
        QCOMPARE(person->organization, std::optional<QString>(QStringLiteral("Analytical Engines")));
        QCOMPARE(person->jobTitle, std::optional<QString>(QStringLiteral("Programmer")));
        QCOMPARE(person->emails, QList<LabeledValue>({lv("Work", "ada@example.org")}));
        QCOMPARE(person->phones, QList<LabeledValue>({lv("Mobile", "+44 20 0000 0001")}));
        QCOMPARE(person->birthday, std::optional<DateComponents>(DateComponents{std::nullopt, 12, 10}));
        QVERIFY(!person->thumbnail);
        QVERIFY(!person->hasFullImage);

        ContactDraft edit(*person);
        edit.givenName = QStringLiteral("Augusta Ada");
        edit.phone = QStringLiteral("+44 20 0000 0002");
        edit.clearBirthday = true;
        syncWait(repository.update(id, edit));
        person = personWithId(syncWait(repository.fetchPeople()), id);
        QVERIFY(person);
        QCOMPARE(person->givenName, QStringLiteral("Augusta Ada"));
        QCOMPARE(person->phones, QList<LabeledValue>({lv("Mobile", "+44 20 0000 0002")}));
        QVERIFY(!person->birthday);

        syncWait(repository.deleteContact(id));
        QVERIFY(!personWithId(syncWait(repository.fetchPeople()), id));
        // The removed id is unknown from now on.
        QCOMPARE(failureOf(repository.deleteContact(id)), std::optional(PalloError::notFound(id)));
        QCOMPARE(failureOf(repository.update(id, edit)), std::optional(PalloError::notFound(id)));
        QCOMPARE(failureOf(repository.imageData(id)), std::optional(PalloError::notFound(id)));
    }

    void unknownIdsAreNotFound_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown contact") << kSystemBook + QStringLiteral(":no-such-contact");
        QTest::newRow("unknown address book") << QStringLiteral("no-such-book:pas-id-1");
        QTest::newRow("no contact uid") << kSystemBook + QStringLiteral(":");
        QTest::newRow("no separator") << QStringLiteral("pas-id-1");
    }

    void unknownIdsAreNotFound()
    {
        QFETCH(QString, id);
        QCOMPARE(failureOf(m_repository->imageData(id)), std::optional(PalloError::notFound(id)));
        QCOMPARE(failureOf(m_repository->update(id, ContactDraft())),
                 std::optional(PalloError::notFound(id)));
        QCOMPARE(failureOf(m_repository->deleteContact(id)), std::optional(PalloError::notFound(id)));
    }

    // A write changes the fetched card: the second number, the first one's label, the grouped
    // address and the properties the app does not know all stay.
    void updateKeepsTheRestOfTheCard()
    {
        const QString uid =
            syncWait(addCard(m_systemBook, "BEGIN:VCARD\nVERSION:3.0\nN:Hopper;Grace;Brewster;;\n"
                                           "FN:Grace Hopper\nTEL;TYPE=HOME:+1 555 0100\n"
                                           "TEL;TYPE=WORK:+1 555 0101\n"
                                           "item1.EMAIL;TYPE=INTERNET:grace@navy.example\n"
                                           "item1.X-ABLabel:Navy\n"
                                           "X-PALLO-TEST;X-PARAM=1:kept\nNOTE:Compiler\nEND:VCARD"));
        const QString id = kSystemBook + QLatin1Char(':') + uid;
        std::optional<Person> person = personWithId(fetchListing(*m_repository, {id}), id);
        QVERIFY(person);
        QCOMPARE(person->phones, QList<LabeledValue>({lv("Home", "+1 555 0100"), lv("Work", "+1 555 0101")}));
        QCOMPARE(person->emails, QList<LabeledValue>({lv("Navy", "grace@navy.example")}));

        ContactDraft draft(*person);
        draft.phone = QStringLiteral("+1 555 0199");
        draft.email = QStringLiteral("grace@example.org");
        syncWait(m_repository->update(id, draft));

        const QStringList lines = cardLines(syncWait(getCard(m_systemBook, uid)).get());
        // The address book adds its own parameters to numbers (X-EVOLUTION-E164).
        const auto has = [&lines](const char *start, const char *end) { return hasLine(lines, start, end); };
        QVERIFY2(has("TEL;", "TYPE=HOME:+1 555 0199") && has("TEL;", "TYPE=WORK:+1 555 0101") &&
                     has("item1.EMAIL;TYPE=INTERNET:grace@example.org", "") &&
                     has("item1.X-ABLabel:Navy", "") && has("X-PALLO-TEST;X-PARAM=1:kept", "") &&
                     has("NOTE:Compiler", "") && has("N:Hopper;Grace;Brewster;;", ""),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.filter(QStringLiteral("TEL")).size(), 2);
        person = personWithId(syncWait(m_repository->fetchPeople()), id);
        QCOMPARE(person->phones, QList<LabeledValue>({lv("Home", "+1 555 0199"), lv("Work", "+1 555 0101")}));
    }

    // The address book's writer turns this NOTE's parameters into ones its parser reads as
    // quoted-printable two round trips later: the card the repository fetches holds a NOTE that
    // is not UTF-8 ("ab" and byte F0). An update writes it as "ab\uFFFD" instead of handing
    // libebook's writer a value it reads past the end of (the asan preset reports that read).
    void updateRepairsTextThatIsNotUtf8()
    {
        // CRLF and VERSION:3.0: the test's client sends the text as it is, unparsed.
        const QString uid =
            syncWait(addCard(m_systemBook, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ride;Sally;;;\r\n"
                                           "FN:Sally Ride\r\nNOTE;P=\"ENCODING=QUOTED-PRINTABLE,\";"
                                           "\"Y,\"=\"a;b\":q\":ab=F0\r\nEND:VCARD\r\n"));
        const QString id = kSystemBook + QLatin1Char(':') + uid;
        const std::optional<Person> person = personWithId(fetchListing(*m_repository, {id}), id);
        QVERIFY(person);
        ContactDraft draft(*person);
        draft.nickname = QStringLiteral("Sal");
        syncWait(m_repository->update(id, draft));

        const GRef<EContact> card = syncWait(getCard(m_systemBook, uid));
        QCOMPARE(
            QString::fromUtf8(static_cast<const char *>(e_contact_get_const(card.get(), E_CONTACT_NICKNAME))),
            QStringLiteral("Sal"));
        QCOMPARE(QByteArray(static_cast<const char *>(e_contact_get_const(card.get(), E_CONTACT_NOTE))),
                 QByteArray("ab\xef\xbf\xbd"));
    }

    void photos()
    {
        const QByteArray large = pngPhoto(400, 300);
        const QByteArray small = pngPhoto(48, 48);
        const auto card = [](const char *name, const QByteArray &photoLine) {
            return QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:") + name + ";;;;\nFN:" + name + "\n" + photoLine +
                   "\nEND:VCARD";
        };
        // The address book keeps inline photos as files in its own folder.
        const QString largeUid =
            syncWait(addCard(m_systemBook, card("Large", "PHOTO;ENCODING=b;TYPE=PNG:" + large.toBase64())));
        const QString smallUid =
            syncWait(addCard(m_systemBook, card("Small", "PHOTO;ENCODING=b;TYPE=PNG:" + small.toBase64())));
        const QString webUid =
            syncWait(addCard(m_systemBook, card("Web", "PHOTO;VALUE=uri:http://127.0.0.1:9/photo.png")));
        const QStringList stored = cardLines(syncWait(getCard(m_systemBook, largeUid)).get());
        QVERIFY2(stored.filter(QStringLiteral("PHOTO;VALUE=uri:file://")).size() == 1,
                 qPrintable(stored.join(QLatin1Char('\n'))));

        const QList<Person> people = fetchListing(
            *m_repository, {kSystemBook + QLatin1Char(':') + largeUid, kSystemBook + QLatin1Char(':') + smallUid,
                            kSystemBook + QLatin1Char(':') + webUid});
        const std::optional<Person> withLarge =
            personWithId(people, kSystemBook + QLatin1Char(':') + largeUid);
        const std::optional<Person> withSmall =
            personWithId(people, kSystemBook + QLatin1Char(':') + smallUid);
        const std::optional<Person> withWeb = personWithId(people, kSystemBook + QLatin1Char(':') + webUid);
        QVERIFY(withLarge && withSmall && withWeb);
        QVERIFY(withLarge->hasFullImage);
        QCOMPARE(imageSize(withLarge->thumbnail.value()), QSize(192, 144));
        QCOMPARE(withSmall->thumbnail, std::optional<QByteArray>(small));
        QVERIFY(!withWeb->hasFullImage);
        QVERIFY(!withWeb->thumbnail);

        QCOMPARE(syncWait(m_repository->imageData(withLarge->id)), std::optional<QByteArray>(large));
        QVERIFY(!syncWait(m_repository->imageData(withWeb->id)));

        // A second fetch gives the very same thumbnail bytes.
        QCOMPARE(personWithId(syncWait(m_repository->fetchPeople()), withLarge->id)->thumbnail,
                 withLarge->thumbnail);
    }

    void changeByAnotherClientIsSignalled()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_repository->watchedAddressBooks().contains(kSystemBook), 30000);
        QSignalSpy changes(m_repository.get(), &ContactRepository::contactsChanged);
        const QString uid = syncWait(addCard(m_systemBook, "BEGIN:VCARD\nVERSION:3.0\nN:Ride;Sally;;;\n"
                                                           "FN:Sally Ride\nEND:VCARD"));
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 30000);

        const int before = changes.count();
        const GRef<EContact> card = syncWait(getCard(m_systemBook, uid));
        e_contact_set(card.get(), E_CONTACT_NICKNAME, "Sal");
        syncWait(modifyCard(m_systemBook, card));
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() > before, 30000);
    }

    // Once the book's view is live, a fetch with nothing changed reads nothing (the same list comes
    // back), and after another client's change only the changed cards are read again: the others
    // are the very values of the fetch before. Removals and our own writes show at once.
    void fetchesReadOnlyTheCardsThatChanged()
    {
        EdsContactRepository repository;
        syncWait(repository.fetchPeople());
        QTRY_VERIFY_WITH_TIMEOUT(repository.watchedAddressBooks().contains(kSystemBook), 30000);
        const QString annUid = syncWait(addCard(m_systemBook, "BEGIN:VCARD\nVERSION:3.0\nN:Reads;Ann;;;\n"
                                                              "FN:Ann Reads\nEND:VCARD"));
        const QString bobUid = syncWait(addCard(m_systemBook, "BEGIN:VCARD\nVERSION:3.0\nN:Reads;Bob;;;\n"
                                                              "FN:Bob Reads\nEND:VCARD"));
        const QString annId = kSystemBook + QLatin1Char(':') + annUid;
        const QString bobId = kSystemBook + QLatin1Char(':') + bobUid;
        // Listed once the view has reported both; the book may still report follow-ups of its
        // own, after which the answer stays the same list.
        QList<Person> read = fetchListing(repository, {annId, bobId});
        QVERIFY(personWithId(read, annId) && personWithId(read, bobId));
        const auto unchanged = [&repository, &read] {
            const QList<Person> again = syncWait(repository.fetchPeople());
            const bool same = again.isSharedWith(read);
            read = again;
            return same;
        };
        // The view reports the additions in its own time, maybe after a read that listed them:
        // the same list for a few fetches in a row means it has.
        const QDeadlineTimer settling(30000);
        for (int same = 0; same < 5 && !settling.hasExpired();) {
            same = unchanged() ? same + 1 : 0;
            QTest::qWait(50);
        }
        QVERIFY(unchanged());

        QSignalSpy changes(&repository, &ContactRepository::contactsChanged);
        const GRef<EContact> card = syncWait(getCard(m_systemBook, annUid));
        e_contact_set(card.get(), E_CONTACT_NICKNAME, "Annie");
        syncWait(modifyCard(m_systemBook, card));
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 30000);
        const QList<Person> reread = syncWait(repository.fetchPeople());
        QVERIFY(!reread.isSharedWith(read));
        QCOMPARE(personWithId(reread, annId)->nickname, QStringLiteral("Annie"));
        QVERIFY(personWithId(reread, bobId)->givenName.isSharedWith(personWithId(read, bobId)->givenName));
        QCOMPARE(idsOf(reread).size(), idsOf(read).size());

        ContactDraft draft(*personWithId(reread, bobId));
        draft.nickname = QStringLiteral("Bobby");
        syncWait(repository.update(bobId, draft));
        QCOMPARE(personWithId(syncWait(repository.fetchPeople()), bobId)->nickname, QStringLiteral("Bobby"));

        changes.clear();
        syncWait(removeCard(m_systemBook, annUid));
        // The view reports the removal in its own time, maybe after its report of our own write
        // just before: each change heard is followed by a fetch, until one no longer lists her.
        QList<Person> afterRemoval;
        for (qsizetype heard = 0; heard == 0 || personWithId(afterRemoval, annId);) {
            QTRY_VERIFY_WITH_TIMEOUT(changes.count() > heard, 30000);
            heard = changes.count();
            afterRemoval = syncWait(repository.fetchPeople());
        }
        QCOMPARE(idsOf(afterRemoval).size(), idsOf(read).size() - 1);
        syncWait(repository.deleteContact(bobId));
        QVERIFY(!personWithId(syncWait(repository.fetchPeople()), bobId));
    }

    // Many changes at once reach the engine as one signal.
    void burstIsOneSignal()
    {
        EdsContactRepository repository(ContactRepository::defaultCallTimeout, 1s);
        QVERIFY(syncWait(repository.fetchPeople()).size() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(repository.watchedAddressBooks().contains(kSystemBook), 30000);
        QSignalSpy changes(&repository, &ContactRepository::contactsChanged);
        QList<QByteArray> cards;
        for (int n = 0; n < 30; ++n) {
            cards.append(QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Burst;Person ") + QByteArray::number(n) +
                         ";;;\nFN:Person " + QByteArray::number(n) + " Burst\nEND:VCARD");
        }
        syncWait(addCards(m_systemBook, cards));
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 30000);
        const QList<Person> people = syncWait(repository.fetchPeople());
        QCOMPARE(
            std::count_if(people.cbegin(), people.cend(),
                          [](const Person &p) { return p.givenName.startsWith(QLatin1String("Person ")); }),
            30);
        QCOMPARE(changes.count(), 1);
    }

    void twoAddressBooksListedTogether()
    {
        const QString secondBook = syncWait(createAddressBook(m_registry, QStringLiteral("Second book")));
        // The registry announces the new book, which is followed from then on.
        QTRY_VERIFY_WITH_TIMEOUT(m_repository->watchedAddressBooks().contains(secondBook), 30000);

        const QByteArray twice = "BEGIN:VCARD\nVERSION:3.0\nN:Lamarr;Hedy;;;\nFN:Hedy Lamarr\n"
                                 "EMAIL;TYPE=HOME:hedy@example.org\nEND:VCARD";
        const GRef<EBookClient> second = syncWait(connectBook(m_registry, secondBook));
        const QString inSecond = syncWait(addCard(second, twice));
        const QString inSystem = syncWait(addCard(m_systemBook, twice));

        // Another program's cards are fetched once the books' views have reported them.
        const QString secondId = secondBook + QLatin1Char(':') + inSecond;
        const QString systemId = kSystemBook + QLatin1Char(':') + inSystem;
        const QList<Person> people = fetchListing(*m_repository, {secondId, systemId});
        QVERIFY2(idsOf(people).contains(secondId) && idsOf(people).contains(systemId),
                 qPrintable(idsOf(people).join(' ')));
        QCOMPARE(personWithId(people, secondId)->emails, personWithId(people, systemId)->emails);

        // Writes find the contact's own book by its id.
        ContactDraft draft(*personWithId(people, secondId));
        draft.nickname = QStringLiteral("Hedy");
        syncWait(m_repository->update(secondId, draft));
        QCOMPARE(personWithId(syncWait(m_repository->fetchPeople()), secondId)->nickname,
                 QStringLiteral("Hedy"));
        QCOMPARE(personWithId(syncWait(m_repository->fetchPeople()), systemId)->nickname, QString());
        syncWait(m_repository->deleteContact(secondId));
        const QStringList after = idsOf(syncWait(m_repository->fetchPeople()));
        QVERIFY(!after.contains(secondId));
        QVERIFY(after.contains(systemId));
    }

    // One book that cannot be read fails the whole fetch: its people must not look deleted.
    void oneFailingBookFailsTheFetch()
    {
        const QString broken = syncWait(createAddressBook(m_registry, QStringLiteral("Broken book"),
                                                          QByteArrayLiteral("no-such-backend")));
        QTRY_VERIFY_WITH_TIMEOUT(enabledBookUids(m_registry.get()).contains(broken), 30000);
        try {
            syncWait(m_repository->fetchPeople());
            QFAIL("the fetch succeeded without the broken book");
        } catch (const std::exception &error) {
            qInfo("fetch failed as it should: %s", error.what());
        }
        syncWait(removeAddressBook(m_registry, broken));
        QTRY_VERIFY_WITH_TIMEOUT(!enabledBookUids(m_registry.get()).contains(broken), 30000);
        QVERIFY(!syncWait(m_repository->fetchPeople()).isEmpty());
    }

    // A book whose view cannot be opened is tried again, and followed once it can be.
    void bookThatCannotBeOpenedIsTriedAgain()
    {
        EdsContactRepository repository(ContactRepository::defaultCallTimeout,
                                        EdsContactRepository::defaultChangeCoalescing, {}, 20ms);
        QTRY_VERIFY_WITH_TIMEOUT(repository.watchedAddressBooks().contains(kSystemBook), 30000);
        const QString book = syncWait(
            createAddressBook(m_registry, QStringLiteral("Late book"), QByteArrayLiteral("no-such-backend")));
        QTRY_VERIFY_WITH_TIMEOUT(enabledBookUids(m_registry.get()).contains(book), 30000);
        // The fetch shares the book's failed connection attempt with the view being opened.
        QVERIFY_THROWS_EXCEPTION(std::exception, syncWait(repository.fetchPeople()));
        QVERIFY(!repository.watchedAddressBooks().contains(book));

        // The book gets a backend the address book service has; a later attempt opens it.
        syncWait(setBackend(m_registry, book, QByteArrayLiteral("local")));
        QTRY_VERIFY_WITH_TIMEOUT(repository.watchedAddressBooks().contains(book), 30000);
        syncWait(repository.fetchPeople());
        syncWait(removeAddressBook(m_registry, book));
        QTRY_VERIFY_WITH_TIMEOUT(!repository.watchedAddressBooks().contains(book), 30000);
    }

    // A call in flight when the repository goes away is cancelled, not waited for: here, the read
    // of a card that changed since the last fetch.
    void destructionCancelsCallsInFlight()
    {
        auto repository = std::make_unique<EdsContactRepository>(60s);
        QVERIFY(!syncWait(repository->fetchPeople()).isEmpty());
        QSignalSpy changes(repository.get(), &ContactRepository::contactsChanged);
        const QString uid = syncWait(addCard(m_systemBook, "BEGIN:VCARD\nVERSION:3.0\nN:Flight;Ida;;;\n"
                                                           "FN:Ida Flight\nEND:VCARD"));
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 30000);
        QCoro::Task<QList<Person>> fetch = repository->fetchPeople();
        repository.reset();
        QVERIFY_THROWS_EXCEPTION(std::exception, syncWait(std::move(fetch), 5s));
        syncWait(removeCard(m_systemBook, uid));
    }

    void syncEngineOverTheAddressBook()
    {
        QTemporaryDir dir;
        PalloStoreOptions options;
        options.writeDelay = 10ms;
        auto contacts = std::make_shared<EdsContactRepository>();
        auto store =
            std::make_shared<PalloStore>(QDir(dir.path()).filePath(QStringLiteral("Pallo")), options);
        auto photos = std::make_shared<PhotoStore>(QDir(dir.path()).filePath(QStringLiteral("Pallo/Photos")));
        ProfileSyncEngine engine(contacts, store, photos);
        syncWait(engine.start());
        QCOMPARE(engine.authorization(), ContactsAuthorization::authorized);
        QVERIFY(engine.hasLoaded());
        QVERIFY(!engine.profiles().isEmpty());

        ContactDraft draft;
        draft.givenName = QStringLiteral("Katherine");
        draft.familyName = QStringLiteral("Johnson");
        PalloRecord record;
        record.about = QStringLiteral("Orbital mechanics");
        const QString id = syncWait(engine.createContact(draft, record));
        std::optional<Profile> profile = engine.profile(id);
        QVERIFY(profile);
        QCOMPARE(profile->person->displayName(), QStringLiteral("Katherine Johnson"));
        QCOMPARE(profile->record->about, QStringLiteral("Orbital mechanics"));

        // Another program renames her; the engine hears of it and refreshes.
        QTRY_VERIFY_WITH_TIMEOUT(contacts->watchedAddressBooks().contains(kSystemBook), 30000);
        const QString uid = id.mid(kSystemBook.size() + 1);
        const GRef<EContact> card = syncWait(getCard(m_systemBook, uid));
        e_contact_set(card.get(), E_CONTACT_GIVEN_NAME, "Katherine G.");
        syncWait(modifyCard(m_systemBook, card));
        QTRY_COMPARE_WITH_TIMEOUT(engine.profile(id).value_or(Profile()).person->givenName,
                                  QStringLiteral("Katherine G."), 30000);

        ContactDraft edit(engine.profile(id)->person);
        edit.jobTitle = QStringLiteral("Mathematician");
        syncWait(engine.updateContact(id, edit));
        // Listed by the pass the write asked for, which runs after one the view's report of the
        // rename may have started meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(engine.profile(id).value_or(Profile()).person->jobTitle,
                                  std::optional<QString>(QStringLiteral("Mathematician")), 30000);

        syncWait(engine.deleteContact(id));
        QVERIFY(!engine.profile(id));
        engine.stop();
    }

    // A large book on a slow address book service: every page comes well within the call limit,
    // the whole book takes longer than it. The first load lists people page by page with its
    // progress, and ends with everyone searchable and no failure shown.
    void aSlowedBookLoadsInPages()
    {
        constexpr int kCards = 240;
        const QString book = syncWait(createAddressBook(m_registry, QStringLiteral("Slow book")));
        QTRY_VERIFY_WITH_TIMEOUT(enabledBookUids(m_registry.get()).contains(book), 30000);
        const GRef<EBookClient> client = syncWait(connectBook(m_registry, book));
        QList<QByteArray> vcards;
        for (int i = 0; i < kCards; ++i) {
            vcards.append(QStringLiteral("BEGIN:VCARD\nVERSION:3.0\nN:Slowpage;Card%1;;;\nFN:Card%1 Slowpage\nEND:VCARD")
                              .arg(i, 3, 10, QLatin1Char('0'))
                              .toUtf8());
        }
        syncWait(addCards(client, vcards), 60s);

        // 20 cards a page, 300 ms before each: at least 3.6 s for this book alone, 2 s allowed
        // for each call and each page.
        QTemporaryDir dir;
        auto contacts = std::make_shared<EdsContactRepository>(2000ms);
        contacts->setPaging(20, 300ms);
        auto store = std::make_shared<PalloStore>(QDir(dir.path()).filePath(QStringLiteral("Pallo")));
        auto photos = std::make_shared<PhotoStore>(QDir(dir.path()).filePath(QStringLiteral("Pallo/Photos")));
        ProfileSyncEngine engine(contacts, store, photos, std::chrono::hours(1), 2000ms);
        QList<SyncState> states;
        QList<qsizetype> listed;
        connect(&engine, &ProfileSyncEngine::stateChanged, this, [&] { states.append(engine.state()); });
        connect(&engine, &ProfileSyncEngine::profilesChanged, this,
                [&] { listed.append(engine.profiles().size()); });
        syncWait(engine.start(), 120s);

        QCOMPARE(engine.state(), SyncState::idle());
        QVERIFY(std::none_of(states.cbegin(), states.cend(), [](const SyncState &s) { return s.isError(); }));
        // The progress counted the pages up to the whole.
        const auto progress = std::find_if(states.cbegin(), states.cend(), [](const SyncState &s) {
            return s.kind == SyncState::Kind::loading && s.total >= kCards && s.loaded > 0 && s.loaded < s.total;
        });
        QVERIFY(progress != states.cend());
        // People were listed before the load ended.
        QVERIFY2(listed.size() >= 2 && listed.first() < listed.last(), qPrintable(QString::number(listed.size())));

        QSet<QString> ids;
        for (const Profile &profile : engine.profiles()) {
            ids.insert(profile.person->id);
        }
        int fromBook = 0;
        for (const QString &id : std::as_const(ids)) {
            fromBook += id.startsWith(book + QLatin1Char(':')) ? 1 : 0;
        }
        QCOMPARE(fromBook, kCards);
        const SearchIndex index(engine.profiles());
        for (const int i : {0, 119, 239}) {
            const QString name = QStringLiteral("Card%1 Slowpage").arg(i, 3, 10, QLatin1Char('0'));
            const QList<SearchHit> hits = SearchEngine::rank(QueryParser::parse(name), index, SearchBoosts{}, 5);
            QVERIFY2(!hits.isEmpty() && engine.profile(hits.first().id)->person->displayName() == name,
                     qPrintable(name));
        }
        engine.stop();
        syncWait(removeAddressBook(m_registry, book));
    }

    // With every address book disabled there is nobody to list, and an empty list would make
    // everyone look deleted: the fetch fails instead, until a book is back.
    void noEnabledAddressBookIsUnavailable()
    {
        // Change signals without delay: each one is out once the event loop has turned.
        EdsContactRepository repository(ContactRepository::defaultCallTimeout, 0ms);
        QVERIFY(!syncWait(repository.fetchPeople()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(repository.watchedAddressBooks().contains(kSystemBook), 30000);
        const QStringList books = enabledBookUids(m_registry.get());
        for (const QString &book : books) {
            syncWait(setEnabled(m_registry, book, false));
        }
        QTRY_VERIFY_WITH_TIMEOUT(repository.watchedAddressBooks().isEmpty(), 30000);
        // The test's own registry has seen them go too, before it enables them again through its
        // copies of them.
        QTRY_VERIFY_WITH_TIMEOUT(enabledBookUids(m_registry.get()).isEmpty(), 30000);
        QCOMPARE(failureOf(repository.fetchPeople()), std::optional(PalloError::contactsDenied()));
        QCOMPARE(repository.authorizationStatus(), ContactsAuthorization::denied);
        QCOMPARE(syncWait(repository.requestAccess()), ContactsAuthorization::denied);

        QSignalSpy changes(&repository, &ContactRepository::contactsChanged);
        for (const QString &book : books) {
            syncWait(setEnabled(m_registry, book, true));
        }
        QTRY_COMPARE_WITH_TIMEOUT(enabledBookUids(m_registry.get()).size(), books.size(), 30000);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!syncWait(repository.fetchPeople()).isEmpty());
        QCOMPARE(repository.authorizationStatus(), ContactsAuthorization::authorized);
        // Whoever saw it fail hears that it is back, and it is followed again.
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(repository.watchedAddressBooks().contains(kSystemBook), 30000);
    }
};

QTEST_GUILESS_MAIN(TestEdsContactRepository)
#include "itst_EdsContactRepository.moc"
