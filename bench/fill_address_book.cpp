// fill_address_book FIRST COUNT [PHOTO_EVERY]: adds COUNT sample people, numbered from FIRST, to the
// system address book in batches, the cards bench_EdsContacts uses (every PHOTO_EVERY-th with a
// 512×512 photo, by default every tenth; 0 for none), then prints how many contacts the book holds.
// For scripts/measure-startup.
//
// Needs the private session with its own Evolution Data Server:
//   scripts/test-session build/<dir>/bench/fill_address_book 0 2000

#include "PalloPlatform/Glib/GAsync.h"
#include "SampleAddressBook.h"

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
        const GRef<EBookClient> client = syncWait(SampleAddressBook::connectSystemBook());
        for (int n = first; n < first + count; n += kBatch) {
            syncWait(
                SampleAddressBook::addContacts(client, n, std::min(kBatch, first + count - n), g_photoEvery),
                300s);
        }
        std::printf("%d\n", syncWait(countContacts(client)));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "fill_address_book: %s\n", error.what());
        return 1;
    }
    return 0;
}
