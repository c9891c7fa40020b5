// fill_address_book FIRST COUNT [PHOTO_EVERY]: adds COUNT sample people, numbered from FIRST, to the
// system address book in batches, the cards bench_EdsContacts uses (every PHOTO_EVERY-th with a
// 512×512 photo, by default every tenth; 0 for none), then prints how many contacts the book holds.
// For scripts/measure-startup.
//
// Needs the private session with its own Evolution Data Server:
//   scripts/test-session build/<dir>/bench/fill_address_book 0 2000

#include "PalloPlatform/Glib/GAsync.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <libebook/libebook.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr int kBatch = 500;
constexpr int kPhotoEvery = 10;
int g_photoEvery = kPhotoEvery;

QCoro::Task<GRef<EBookClient>> connectSystemBook()
{
    auto open = [](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { e_source_registry_new(c, cb, d); };
    const GAsyncOutcome opened = co_await gAsync(open, 30s);
    if (opened.timedOut) {
        throw std::runtime_error("the source registry did not answer within 30 s");
    }
    GError *raw = nullptr;
    const GRef<ESourceRegistry> registry =
        GRef<ESourceRegistry>::adopt(e_source_registry_new_finish(opened.result.get(), &raw));
    GErrorPtr registryError(raw);
    throwIfGError(registryError, "e_source_registry_new");
    const GRef<ESource> source =
        GRef<ESource>::adopt(e_source_registry_ref_builtin_address_book(registry.get()));
    auto connect = [&source](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_connect(source.get(), 0, c, cb, d);
    };
    const GAsyncOutcome connected = co_await gAsync(connect, 30s);
    if (connected.timedOut) {
        throw std::runtime_error("the address book did not open within 30 s");
    }
    raw = nullptr;
    EClient *client = e_book_client_connect_finish(connected.result.get(), &raw);
    GErrorPtr connectError(raw);
    throwIfGError(connectError, "e_book_client_connect");
    co_return GRef<EBookClient>::adopt(E_BOOK_CLIENT(client));
}

QByteArray photo(int n)
{
    QImage image(512, 512, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

QByteArray card(int n)
{
    const QByteArray number = QByteArray::number(n);
    QByteArray card = "BEGIN:VCARD\nVERSION:3.0\nN:Family " + number + ";Given;;;\nFN:Given Family " + number +
                      "\nEMAIL;TYPE=WORK:person" + number + "@example.org\nTEL;TYPE=CELL:+41 79 " +
                      QByteArray::number(1000000 + n) + "\n";
    if (n % 3 == 0) {
        card += "ORG:Company " + QByteArray::number(n % 50) + "\nTITLE:Engineer\n";
    }
    if (n % 4 != 0) {
        card += "BDAY:19" + QByteArray::number(50 + n % 50) + "-0" + QByteArray::number(1 + n % 9) + "-1" +
                QByteArray::number(n % 10) + "\n";
    }
    if (g_photoEvery > 0 && n % g_photoEvery == 0) {
        card += "PHOTO;ENCODING=b;TYPE=JPEG:" + photo(n).toBase64() + "\n";
    }
    card += "END:VCARD";
    return card;
}

// One e_book_client_add_contacts call for the people first … first + count - 1.
QCoro::Task<void> addContacts(GRef<EBookClient> client, int first, int count)
{
    GSList *contacts = nullptr;
    for (int n = first; n < first + count; ++n) {
        contacts = g_slist_prepend(contacts, e_contact_new_from_vcard(card(n).constData()));
    }
    auto add = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_add_contacts(client.get(), contacts, E_BOOK_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(add, 300s);
    g_slist_free_full(contacts, g_object_unref);
    if (outcome.timedOut) {
        throw std::runtime_error("e_book_client_add_contacts did not finish within 300 s");
    }
    GError *raw = nullptr;
    e_book_client_add_contacts_finish(client.get(), outcome.result.get(), nullptr, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_add_contacts");
}

QCoro::Task<int> countContacts(GRef<EBookClient> client)
{
    EBookQuery *all = e_book_query_any_field_contains("");
    gchar *query = e_book_query_to_string(all);
    e_book_query_unref(all);
    auto get = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_get_contacts_uids(client.get(), query, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(get, 60s);
    g_free(query);
    if (outcome.timedOut) {
        throw std::runtime_error("e_book_client_get_contacts_uids did not finish within 60 s");
    }
    GSList *uids = nullptr;
    GError *raw = nullptr;
    e_book_client_get_contacts_uids_finish(client.get(), outcome.result.get(), &uids, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_get_contacts_uids");
    const int count = int(g_slist_length(uids));
    g_slist_free_full(uids, g_free);
    co_return count;
}

} // namespace

int main(int argc, char **argv)
{
    requireTestSession();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool firstOk = false;
    bool countOk = false;
    bool photoOk = true;
    const int first = arguments.value(1).toInt(&firstOk);
    const int count = arguments.value(2).toInt(&countOk);
    if (arguments.size() == 4) {
        g_photoEvery = arguments.value(3).toInt(&photoOk);
    }
    if (arguments.size() < 3 || arguments.size() > 4 || !firstOk || !countOk || !photoOk || first < 0 ||
        count < 0 || g_photoEvery < 0) {
        std::fputs("usage: fill_address_book FIRST COUNT [PHOTO_EVERY]\n", stderr);
        return 64;
    }
    try {
        const GRef<EBookClient> client = syncWait(connectSystemBook());
        for (int n = first; n < first + count; n += kBatch) {
            syncWait(addContacts(client, n, std::min(kBatch, first + count - n)), 300s);
        }
        std::printf("%d\n", syncWait(countContacts(client)));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "fill_address_book: %s\n", error.what());
        return 1;
    }
    return 0;
}
