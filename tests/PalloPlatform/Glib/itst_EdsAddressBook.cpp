/*
 * Adds a contact to the built-in address book of Evolution Data Server, reads it back and waits
 * for a live view to report it. Each helper coroutine wraps one asynchronous GLib call in gAsync
 * with a 30 second limit, calls the matching finish function, turns a GError into an exception and
 * returns an owned result. The test chains them in the order the library needs: registry, source,
 * client, view, then contact. The view's signal handlers write into a ViewWatch on the test's
 * stack, which the test polls while the event loop runs.
 */
#include "PalloPlatform/Glib/GAsync.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QTest>

#include <libebook/libebook.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// The handlers receive its address as user data, so it has to exist for as long as they are
// connected.
struct ViewWatch {
    QStringList added;
    QStringList modified;
    bool complete = false;
};

void onComplete(EBookClientView *, const GError *, gpointer data)
{
    static_cast<ViewWatch *>(data)->complete = true;
}

// The list and its contacts belong to the emitter, so only the UIDs are copied out. An empty list
// is a null pointer and adds nothing.
void onObjectsAdded(EBookClientView *, const GSList *contacts, gpointer data)
{
    auto *watch = static_cast<ViewWatch *>(data);
    for (const GSList *item = contacts; item; item = item->next) {
        watch->added << QString::fromUtf8(
            static_cast<const char *>(e_contact_get_const(E_CONTACT(item->data), E_CONTACT_UID)));
    }
}

void onObjectsModified(EBookClientView *, const GSList *contacts, gpointer data)
{
    auto *watch = static_cast<ViewWatch *>(data);
    for (const GSList *item = contacts; item; item = item->next) {
        watch->modified << QString::fromUtf8(
            static_cast<const char *>(e_contact_get_const(E_CONTACT(item->data), E_CONTACT_UID)));
    }
}

QCoro::Task<GRef<ESourceRegistry>> openRegistry()
{
    auto outcome = co_await gAsync([](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_source_registry_new(c, cb, d);
    }, 30s);
    // Checked before the finish call, so that function is only reached with the result of a call
    // that ended in time.
    if (outcome.timedOut) {
        throw std::runtime_error("source registry timed out");
    }
    GError *raw = nullptr;
    ESourceRegistry *registry = e_source_registry_new_finish(outcome.result.get(), &raw);
    // The error gets its owner before throwIfGError can throw, so it is released while the stack
    // unwinds.
    GErrorPtr error(raw);
    throwIfGError(error, "e_source_registry_new");
    // The finish function hands over a reference of its own, so adopt takes it without adding
    // another.
    co_return GRef<ESourceRegistry>::adopt(registry);
}

// The source is taken by value and thus lives in the coroutine frame, which keeps the lambda's
// reference to it valid while the call is pending.
QCoro::Task<GRef<EBookClient>> connectBook(GRef<ESource> source)
{
    auto outcome = co_await gAsync([&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        // The 0 is the number of seconds to wait for the backend to report itself connected, so
        // opening the book does not wait for that.
        e_book_client_connect(source.get(), 0, c, cb, d);
    }, 30s);
    if (outcome.timedOut) {
        throw std::runtime_error("connect timed out");
    }
    GError *raw = nullptr;
    EClient *client = e_book_client_connect_finish(outcome.result.get(), &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_connect");
    co_return GRef<EBookClient>::adopt(E_BOOK_CLIENT(client));
}

QCoro::Task<GRef<EBookClientView>> openView(GRef<EBookClient> client)
{
    auto outcome = co_await gAsync([&client](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        // The query matches contacts that have a UID, which covers every stored contact. The view
        // comes back idle; the caller connects its handlers and then starts it.
        e_book_client_get_view(client.get(), "(exists \"uid\")", c, cb, d);
    }, 30s);
    EBookClientView *view = nullptr;
    GError *raw = nullptr;
    e_book_client_get_view_finish(client.get(), outcome.result.get(), &view, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_get_view");
    co_return GRef<EBookClientView>::adopt(view);
}

QCoro::Task<QString> addContact(GRef<EBookClient> client, GRef<EContact> contact)
{
    auto outcome = co_await gAsync([&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_add_contact(client.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, c, cb, d);
    }, 30s);
    gchar *uid = nullptr;
    GError *raw = nullptr;
    e_book_client_add_contact_finish(client.get(), outcome.result.get(), &uid, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_add_contact");
    // The UID is the one under which the book stored the contact. The library allocates it, so it
    // is copied and then freed with g_free.
    const QString text = QString::fromUtf8(uid);
    g_free(uid);
    co_return text;
}

QCoro::Task<GRef<EContact>> getContact(GRef<EBookClient> client, QString uid)
{
    // A named local keeps the UTF-8 bytes in the coroutine frame until the call is over.
    const QByteArray uidBytes = uid.toUtf8();
    auto outcome = co_await gAsync([&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_get_contact(client.get(), uidBytes.constData(), c, cb, d);
    }, 30s);
    EContact *contact = nullptr;
    GError *raw = nullptr;
    e_book_client_get_contact_finish(client.get(), outcome.result.get(), &contact, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_get_contact");
    co_return GRef<EContact>::adopt(contact);
}
} // namespace

// The private session's system address book through GLib's async calls and a client view.
class TestEdsAddressBook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Checked first because the test writes to the session's built-in address book.
    void initTestCase() { requireTestSession(); }

    void addReadBackAndWatch()
    {
        GRef<ESourceRegistry> registry = syncWait(openRegistry());
        // The call returns a new reference, hence adopt.
        GRef<ESource> source = GRef<ESource>::adopt(e_source_registry_ref_builtin_address_book(registry.get()));
        QVERIFY(source);
        GRef<EBookClient> client = syncWait(connectBook(source));
        GRef<EBookClientView> view = syncWait(openView(client));

        ViewWatch watch;
        // Handlers go on before the view starts; otherwise an early "complete" could be missed and
        // the wait below would run out.
        g_signal_connect(view.get(), "objects-added", G_CALLBACK(onObjectsAdded), &watch);
        g_signal_connect(view.get(), "objects-modified", G_CALLBACK(onObjectsModified), &watch);
        g_signal_connect(view.get(), "complete", G_CALLBACK(onComplete), &watch);
        GError *raw = nullptr;
        // Without the initial-notify flag the view reports only changes made after its start, so
        // the UID awaited below has to come from a live notification.
        e_book_client_view_set_flags(view.get(), E_BOOK_CLIENT_VIEW_FLAGS_NONE, &raw);
        e_book_client_view_start(view.get(), &raw);
        GErrorPtr startError(raw);
        QVERIFY2(!startError, startError ? startError->message : "");
        // The view sees changes only once the address book has set it up.
        QTRY_VERIFY_WITH_TIMEOUT(watch.complete, 30000);

        GRef<EContact> contact = GRef<EContact>::adopt(e_contact_new());
        e_contact_set(contact.get(), E_CONTACT_GIVEN_NAME, "Ada");
        e_contact_set(contact.get(), E_CONTACT_FAMILY_NAME, "Lovelace");
        e_contact_set(contact.get(), E_CONTACT_FULL_NAME, "Ada Lovelace");
        e_contact_set(contact.get(), E_CONTACT_EMAIL_1, "ada@example.org");
        const QString uid = syncWait(addContact(client, contact));
        QVERIFY(!uid.isEmpty());

        // A separate request fetches the contact, so the comparisons see what the book holds and
        // not the local object.
        GRef<EContact> stored = syncWait(getContact(client, uid));
        QCOMPARE(QString::fromUtf8(static_cast<const char *>(e_contact_get_const(stored.get(), E_CONTACT_GIVEN_NAME))),
                 QStringLiteral("Ada"));
        QCOMPARE(QString::fromUtf8(static_cast<const char *>(e_contact_get_const(stored.get(), E_CONTACT_EMAIL_1))),
                 QStringLiteral("ada@example.org"));

        // The view's signal is independent of the add call's reply and may come before or after
        // it. Searching the collected UIDs works in either order.
        QTRY_VERIFY_WITH_TIMEOUT(watch.added.contains(uid), 30000);
        // The watch is declared after the view and destroyed before it, so the handlers must be
        // disconnected while both exist.
        g_signal_handlers_disconnect_by_data(view.get(), &watch);
    }
};

QTEST_GUILESS_MAIN(TestEdsAddressBook)
#include "itst_EdsAddressBook.moc"
