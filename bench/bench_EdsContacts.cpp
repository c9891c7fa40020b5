// Fetching the system address book: 2,000 contacts, a tenth of them with a photo, through
// EdsContactRepository (cards mapped to people, thumbnails from the cache) beside a bare
// e_book_client_get_contacts of the same book.
//
// Needs the private session with its own Evolution Data Server:
//   scripts/test-session build/<dir>/bench/bench_EdsContacts

#include "PalloPlatform/Contacts/EdsContactRepository.h"
#include "PalloPlatform/Glib/GAsync.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <libebook/libebook.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr int kContacts = 2000;
constexpr int kPhotoEvery = 10;

QCoro::Task<GRef<EBookClient>> connectSystemBook()
{
    auto open = [](GCancellable *c, GAsyncReadyCallback cb, gpointer d) { e_source_registry_new(c, cb, d); };
    const GAsyncOutcome opened = co_await gAsync(open, 30s);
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

QCoro::Task<void> addContacts(GRef<EBookClient> client, int first, int count)
{
    GSList *contacts = nullptr;
    for (int n = first; n < first + count; ++n) {
        QByteArray card = "BEGIN:VCARD\nVERSION:3.0\nN:Family " + QByteArray::number(n) +
                          ";Given;;;\nFN:Given Family " + QByteArray::number(n) + "\nEMAIL;TYPE=WORK:person" +
                          QByteArray::number(n) + "@example.org\nTEL;TYPE=CELL:+41 79 " +
                          QByteArray::number(1000000 + n) + "\n";
        if (n % 3 == 0) {
            card += "ORG:Company " + QByteArray::number(n % 50) + "\nTITLE:Engineer\n";
        }
        if (n % 4 != 0) {
            card += "BDAY:19" + QByteArray::number(50 + n % 50) + "-0" + QByteArray::number(1 + n % 9) +
                    "-1" + QByteArray::number(n % 10) + "\n";
        }
        if (n % kPhotoEvery == 0) {
            card += "PHOTO;ENCODING=b;TYPE=JPEG:" + photo(n).toBase64() + "\n";
        }
        card += "END:VCARD";
        contacts = g_slist_prepend(contacts, e_contact_new_from_vcard(card.constData()));
    }
    auto add = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_add_contacts(client.get(), contacts, E_BOOK_OPERATION_FLAG_NONE, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(add, 120s);
    g_slist_free_full(contacts, g_object_unref);
    GError *raw = nullptr;
    e_book_client_add_contacts_finish(client.get(), outcome.result.get(), nullptr, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_add_contacts");
}

QCoro::Task<int> getContactsDirectly(GRef<EBookClient> client, bool parse)
{
    EBookQuery *all = e_book_query_any_field_contains("");
    gchar *query = e_book_query_to_string(all);
    e_book_query_unref(all);
    auto get = [&](GCancellable *c, GAsyncReadyCallback cb, gpointer d) {
        e_book_client_get_contacts(client.get(), query, c, cb, d);
    };
    const GAsyncOutcome outcome = co_await gAsync(get, 60s);
    g_free(query);
    GSList *contacts = nullptr;
    GError *raw = nullptr;
    e_book_client_get_contacts_finish(client.get(), outcome.result.get(), &contacts, &raw);
    GErrorPtr error(raw);
    throwIfGError(error, "e_book_client_get_contacts");
    int count = 0;
    for (GSList *item = contacts; item; item = item->next) {
        // libebook parses a card on first access.
        count += parse ? int(g_list_length(e_vcard_get_attributes(E_VCARD(item->data))) > 0) : 1;
    }
    g_slist_free_full(contacts, g_object_unref);
    co_return count;
}

struct Setup {
    GRef<EBookClient> client;
    std::unique_ptr<EdsContactRepository> repository;

    Setup()
    {
        client = syncWait(connectSystemBook());
        for (int first = 0; first < kContacts; first += 500) {
            syncWait(addContacts(client, first, 500), 300s);
        }
        repository = std::make_unique<EdsContactRepository>();
        // Connects, and scales every photo once.
        if (syncWait(repository->fetchPeople()).size() < kContacts) {
            throw std::runtime_error("the address book lost contacts");
        }
    }
};

std::unique_ptr<Setup> g_setup;

Setup &setup()
{
    if (!g_setup) {
        g_setup = std::make_unique<Setup>();
    }
    return *g_setup;
}

// A refresh's fetch: every card mapped to a person, thumbnails from the cache.
void BM_RepositoryFetch(benchmark::State &state)
{
    Setup &s = setup();
    qsizetype people = 0;
    for (auto _ : state) {
        people = syncWait(s.repository->fetchPeople()).size();
    }
    state.counters["people"] = double(people);
}
BENCHMARK(BM_RepositoryFetch)->Unit(benchmark::kMillisecond);

// The first fetch of a new repository: the registry, the connection, every photo scaled.
void BM_RepositoryFirstFetch(benchmark::State &state)
{
    setup();
    qsizetype people = 0;
    for (auto _ : state) {
        EdsContactRepository repository;
        people = syncWait(repository.fetchPeople()).size();
    }
    state.counters["people"] = double(people);
}
BENCHMARK(BM_RepositoryFirstFetch)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same book through libebook alone: the cards as they arrive (not yet parsed), and parsed.
void BM_DirectGetContacts(benchmark::State &state)
{
    Setup &s = setup();
    int contacts = 0;
    for (auto _ : state) {
        contacts = syncWait(getContactsDirectly(s.client, false));
    }
    state.counters["contacts"] = double(contacts);
}
BENCHMARK(BM_DirectGetContacts)->Unit(benchmark::kMillisecond);

void BM_DirectGetContactsParsed(benchmark::State &state)
{
    Setup &s = setup();
    int contacts = 0;
    for (auto _ : state) {
        contacts = syncWait(getContactsDirectly(s.client, true));
    }
    state.counters["contacts"] = double(contacts);
}
BENCHMARK(BM_DirectGetContactsParsed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    requireTestSession();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup.reset();
    return 0;
}
