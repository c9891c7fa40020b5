// Fetching the system address book: 2,000 contacts, a tenth of them with a photo, through
// EdsContactRepository (cards mapped to people, thumbnails from the cache) beside a bare
// e_book_client_get_contacts of the same book.
//
// Needs the private session with its own Evolution Data Server:
//   scripts/test-session build/<dir>/bench/bench_EdsContacts

#include "PalloPlatform/Contacts/EdsContactRepository.h"
#include "PalloPlatform/Glib/GAsync.h"
#include "SampleAddressBook.h"

#include "SyncWait.h"
#include "TestSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QSignalSpy>

#include <benchmark/benchmark.h>
#include <libebook/libebook.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr int kContacts = 2000;
constexpr int kPhotoEvery = 10;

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
        client = syncWait(SampleAddressBook::connectSystemBook());
        for (int first = 0; first < kContacts; first += 500) {
            syncWait(SampleAddressBook::addContacts(client, first, 500, kPhotoEvery), 300s);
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

// A refresh's fetch: every card mapped to a person, thumbnails from the cache; nothing read at
// all once the book's view is live and nothing changed.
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

// A refresh's fetch after another program changed one card: with the book's view live, only
// that card is read again (before, every card).
void BM_RepositoryFetchOneChanged(benchmark::State &state)
{
    Setup &s = setup();
    const QDeadlineTimer live(30000);
    while (!s.repository->watchedAddressBooks().contains(QStringLiteral("system-address-book")) &&
           !live.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QList<Person> before = syncWait(s.repository->fetchPeople());
    const QByteArray uid = before.at(before.size() / 2).id.section(QLatin1Char(':'), 1).toUtf8();
    QSignalSpy changes(s.repository.get(), &ContactRepository::contactsChanged);
    qsizetype people = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EContact *card = nullptr;
        if (!e_book_client_get_contact_sync(s.client.get(), uid.constData(), &card, nullptr, nullptr) || !card) {
            state.SkipWithError("the card could not be read");
            return;
        }
        e_contact_set(card, E_CONTACT_NICKNAME, QByteArray::number(++round).constData());
        const bool modified =
            e_book_client_modify_contact_sync(s.client.get(), card, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr);
        g_object_unref(card);
        changes.clear();
        if (!modified || !changes.wait(10000)) {
            state.SkipWithError("the change was not reported");
            return;
        }
        state.ResumeTiming();
        people = syncWait(s.repository->fetchPeople()).size();
    }
    state.counters["people"] = double(people);
}
BENCHMARK(BM_RepositoryFetchOneChanged)->Unit(benchmark::kMillisecond)->Iterations(20);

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
