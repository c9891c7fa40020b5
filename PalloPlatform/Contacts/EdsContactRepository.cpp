#include "PalloPlatform/Contacts/EdsContactRepository.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloPlatform/Contacts/ContactCard.h"
#include "PalloPlatform/Contacts/EdsContactErrors.h"
#include "PalloPlatform/Glib/EdsCalls.h"
#include "PalloPlatform/Glib/EdsSourceWatch.h"
#include "PalloPlatform/Glib/GAsync.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <libebook/libebook.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

using std::chrono::milliseconds;

Q_LOGGING_CATEGORY(lcContacts, "com.corvane.Pallo.contacts")

// Everything the calls in flight share; main thread only. It outlives the repository while a
// call, a connection attempt or a view being opened still holds it.
struct EdsContactRepository::State : std::enable_shared_from_this<State> {
    // A connection to one address book under way: every caller asking meanwhile waits for it
    // instead of starting its own.
    struct BookConnection {
        QFuture<void> done;
        GRef<EBookClient> client;
        std::exception_ptr error;
    };
    // Finishes its future when dropped: the view went live, its opening failed, or it took too
    // long to wait for.
    struct ViewOpening {
        QPromise<void> promise;
        ViewOpening() { promise.start(); }
        ViewOpening(const ViewOpening &) = delete;
        ViewOpening &operator=(const ViewOpening &) = delete;
        ~ViewOpening() { promise.finish(); }
    };
    struct Watch {
        quint64 serial = 0;
        GRef<EBookClientView> view;
        bool live = false;
        // While the view is being opened: a fetch waits for `opened` so that its read can be kept.
        std::shared_ptr<ViewOpening> opening;
        QFuture<void> opened;
        // After a failed opening: waiting to try again, and the wait before the next attempt.
        bool waiting = false;
        milliseconds retryDelay{0};

        // The book's people as last read, kept only when the view was live during the whole
        // read: from then on the view reports every card that changes. A fetch answers from here
        // and re-reads only the cards reported since (`changedSince`), or the whole book once
        // `wholeBookSince` is set (too many changes, a write of ours whose card is unknown).
        // Each change is stamped with `changeSeq`; a read clears only what it saw.
        std::optional<QList<Person>> people;
        quint64 changeSeq = 0;
        QHash<QByteArray, quint64> changedSince;
        quint64 wholeBookSince = 0;
        // Reads are numbered; an older read that ends last does not replace a newer one.
        quint64 readTicket = 0;
        quint64 storedTicket = 0;

        void noteCard(const QByteArray &uid)
        {
            ++changeSeq;
            if (changedSince.size() >= maxChangedCards) {
                wholeBookSince = changeSeq;
                changedSince.clear();
            } else if (wholeBookSince == 0) {
                changedSince.insert(uid, changeSeq);
            }
        }
        void noteWholeBook()
        {
            wholeBookSince = ++changeSeq;
            changedSince.clear();
        }
    };
    // More changed cards than this since the last fetch: the whole book is read again.
    static constexpr qsizetype maxChangedCards = 200;
    enum class Reach { unknown, reachable, unreachable };

    QPointer<EdsContactRepository> owner;
    milliseconds limit{0};
    milliseconds watchRetry{0};
    // A whole book is read in pages of this many cards, each after `pageDelay`.
    int pageSize = EdsContactRepository::defaultPageSize;
    milliseconds pageDelay{0};
    std::shared_ptr<ContactPhotos> photos;
    // Maps cards and decodes photos; one thread, owned here so that it outlives every call.
    QThreadPool pool;

    Reach reach = Reach::unknown;
    GRef<ESourceRegistry> registry;
    // The registry's address books coming and going.
    EdsSourceWatch sources;
    // Set while the registry is being connected; callers wait for it.
    SingleFlight registryOpening;
    QHash<QString, GRef<EBookClient>> clients;
    QHash<QString, std::shared_ptr<BookConnection>> connecting;
    QHash<QString, Watch> watches;
    quint64 watchSerial = 0;
    // The last answer of a fetch and the books it came from.
    QStringList lastBooks;
    QList<Person> lastPeople;
    // Work started for the repository itself, not for one call: cancelled with the repository.
    std::vector<std::weak_ptr<CallCancellation>> background;

    ~State()
    {
        disconnectRegistry();
        for (const GRef<EBookClient> &client : std::as_const(clients)) {
            g_signal_handlers_disconnect_by_data(client.get(), this);
        }
        for (const Watch &watch : std::as_const(watches)) {
            if (watch.view) {
                g_signal_handlers_disconnect_by_data(watch.view.get(), this);
            }
        }
    }

    std::shared_ptr<CallCancellation> backgroundCall()
    {
        background.erase(std::remove_if(background.begin(), background.end(),
                                        [](const auto &weak) { return weak.expired(); }),
                         background.end());
        auto call = std::make_shared<CallCancellation>();
        background.push_back(call);
        return call;
    }

    void cancelBackground()
    {
        const auto calls = std::exchange(background, {});
        for (const auto &weak : calls) {
            if (const auto call = weak.lock()) {
                call->cancel();
            }
        }
    }

    void disconnectRegistry() { sources.stop(); }

    // Drops the registry with every book reached through it; the next call connects anew.
    void forgetRegistry(Reach afterwards)
    {
        disconnectRegistry();
        registry = {};
        reach = afterwards;
        const QStringList books = QStringList(clients.keys()) + QStringList(watches.keys());
        for (const QString &uid : books) {
            forgetBook(uid);
        }
    }

    void forgetBook(const QString &uid)
    {
        if (const GRef<EBookClient> client = clients.take(uid)) {
            g_signal_handlers_disconnect_by_data(client.get(), this);
        }
        const auto it = watches.find(uid);
        if (it == watches.end()) {
            return;
        }
        const bool wasLive = it->live;
        if (it->view) {
            g_signal_handlers_disconnect_by_data(it->view.get(), this);
        }
        watches.erase(it);
        if (wasLive) {
            watchedChanged();
        }
    }

    void noteChange()
    {
        if (owner) {
            owner->noteChange();
        }
    }

    void watchedChanged()
    {
        if (owner) {
            Q_EMIT owner->watchedAddressBooksChanged();
        }
    }
};

namespace {

using State = EdsContactRepository::State;
using EdsContactErrors::fail;
using EdsContactErrors::throwIfTimedOut;

// Owns the contacts libebook handed over; they are plain values from then on, read by one
// thread at a time.
struct ContactList {
    explicit ContactList(GSList *list) : items(list) {}
    ContactList(const ContactList &) = delete;
    ContactList &operator=(const ContactList &) = delete;
    ~ContactList() { g_slist_free_full(items, g_object_unref); }

    GSList *items = nullptr;
};

QString uidOf(ESource *source) { return QString::fromUtf8(e_source_get_uid(source)); }

const char *allContactsQuery()
{
    static const QByteArray query = [] {
        EBookQuery *all = e_book_query_any_field_contains("");
        gchar *text = e_book_query_to_string(all);
        const QByteArray result(text);
        g_free(text);
        e_book_query_unref(all);
        return result;
    }();
    return query.constData();
}

QList<GRef<ESource>> enabledBooks(ESourceRegistry *registry)
{
    QList<GRef<ESource>> books;
    GList *list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList *item = list; item; item = item->next) {
        books.append(GRef<ESource>::adopt(E_SOURCE(item->data)));
    }
    g_list_free(list);
    return books;
}

// The default address book when it is enabled, else the built-in one, else any enabled one.
GRef<ESource> bookForNewContacts(ESourceRegistry *registry)
{
    const QList<GRef<ESource>> books = enabledBooks(registry);
    GRef<ESource> preferred = GRef<ESource>::adopt(e_source_registry_ref_default_address_book(registry));
    for (const GRef<ESource> &candidate :
         {preferred, GRef<ESource>::adopt(e_source_registry_ref_source(registry, "system-address-book"))}) {
        if (!candidate) {
            continue;
        }
        for (const GRef<ESource> &book : books) {
            if (e_source_equal(book.get(), candidate.get())) {
                return book;
            }
        }
    }
    return books.isEmpty() ? GRef<ESource>() : books.first();
}

// --- Registry, books and views ------------------------------------------------------------------

void watchBook(const std::shared_ptr<State> &state, GRef<ESource> book);
void retryWatchLater(const std::shared_ptr<State> &state, GRef<ESource> book, const QString &failure);

void onSourceAppeared(State *state, ESource *source)
{
    if (e_source_registry_check_enabled(state->registry.get(), source)) {
        watchBook(state->shared_from_this(), GRef<ESource>::share(source));
    }
    state->noteChange();
}

void onSourceGone(State *state, ESource *source)
{
    state->forgetBook(uidOf(source));
    state->noteChange();
}

void onBackendDied(EClient *client, gpointer data)
{
    auto *state = static_cast<State *>(data);
    state->forgetBook(uidOf(e_client_get_source(client)));
    state->noteChange();
}

State::Watch *watchOfView(State &state, EBookClientView *view)
{
    for (auto it = state.watches.begin(); it != state.watches.end(); ++it) {
        if (it->view.get() == view) {
            return &*it;
        }
    }
    return nullptr;
}

// objects-added, objects-modified: the list holds the changed cards (only their UID is filled).
void onViewCardsChanged(EBookClientView *view, const GSList *contacts, gpointer data)
{
    auto *state = static_cast<State *>(data);
    if (State::Watch *watch = watchOfView(*state, view)) {
        for (const GSList *item = contacts; item; item = item->next) {
            const auto *uid = static_cast<const char *>(e_contact_get_const(E_CONTACT(item->data), E_CONTACT_UID));
            if (uid) {
                watch->noteCard(QByteArray(uid));
            } else {
                watch->noteWholeBook();
            }
        }
    }
    state->noteChange();
}

// objects-removed: the list holds the UIDs of the removed cards.
void onViewCardsRemoved(EBookClientView *view, const GSList *uids, gpointer data)
{
    auto *state = static_cast<State *>(data);
    if (State::Watch *watch = watchOfView(*state, view)) {
        for (const GSList *item = uids; item; item = item->next) {
            watch->noteCard(QByteArray(static_cast<const char *>(item->data)));
        }
    }
    state->noteChange();
}

void onViewComplete(EBookClientView *view, const GError *, gpointer data)
{
    auto *state = static_cast<State *>(data);
    for (auto it = state->watches.begin(); it != state->watches.end(); ++it) {
        if (it->view.get() == view && !it->live) {
            it->live = true;
            it->opening.reset();
            state->watchedChanged();
            return;
        }
    }
}

void adoptRegistry(const std::shared_ptr<State> &state, GRef<ESourceRegistry> registry)
{
    state->registry = std::move(registry);
    state->reach = State::Reach::reachable;
    ESourceRegistry *raw = state->registry.get();
    State *watcher = state.get(); // the watch is the state's own: it never outlives it
    state->sources.start(state->registry, E_SOURCE_EXTENSION_ADDRESS_BOOK,
                         {.appeared = [watcher](ESource *source) { onSourceAppeared(watcher, source); },
                          .gone = [watcher](ESource *source) { onSourceGone(watcher, source); },
                          .changed = {}});
    for (const GRef<ESource> &book : enabledBooks(raw)) {
        watchBook(state, book);
    }
}

QCoro::Task<void> openRegistry(std::shared_ptr<State> state)
{
    const std::shared_ptr<CallCancellation> cancel = state->backgroundCall();
    GRef<ESourceRegistry> registry = co_await connectSourceRegistry(cancel, state->limit);
    // A registry without any enabled address book is no address book either.
    if (registry && !cancel->isCancelled() && !enabledBooks(registry.get()).isEmpty()) {
        const bool wasUnreachable = state->reach == State::Reach::unreachable;
        adoptRegistry(state, std::move(registry));
        if (wasUnreachable) {
            // Whoever saw it fail learns that it is back (and reads `authorized` again).
            state->noteChange();
        }
    } else {
        state->reach = State::Reach::unreachable;
    }
}

QFuture<void> startOpeningRegistry(const std::shared_ptr<State> &state)
{
    return state->registryOpening.join([state] { return openRegistry(state); });
}

// The registry, connected on first use; contactsDenied when it cannot be reached.
QCoro::Task<GRef<ESourceRegistry>> ensureRegistry(std::shared_ptr<State> state)
{
    if (!state->registry) {
        QFuture<void> opened = startOpeningRegistry(state);
        co_await opened;
    }
    if (!state->registry) {
        throw PalloError::contactsDenied();
    }
    co_return GRef<ESourceRegistry>(state->registry);
}

QCoro::Task<void> connectBook(std::shared_ptr<State> state, GRef<ESource> book,
                              std::shared_ptr<State::BookConnection> connection, QPromise<void> promise)
{
    const QString uid = uidOf(book.get());
    const std::shared_ptr<CallCancellation> cancel = state->backgroundCall();
    try {
        // A wait of 0: the connected state is not waited for (a positive wait stalls the call).
        auto start = [&book](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
            e_book_client_connect(book.get(), 0, c, ready, data);
        };
        const GAsyncOutcome outcome = co_await gioCall(cancel, start, state->limit);
        throwIfTimedOut(outcome);
        GError *raw = nullptr;
        EClient *client = e_book_client_connect_finish(outcome.result.get(), &raw);
        GErrorPtr error(raw);
        if (error) {
            fail(error.get());
        }
        connection->client = GRef<EBookClient>::adopt(E_BOOK_CLIENT(client));
    } catch (...) {
        connection->error = std::current_exception();
    }
    if (state->connecting.value(uid) == connection) {
        state->connecting.remove(uid);
    }
    // Kept for later calls while its book is still one of the registry's enabled books.
    if (connection->client && !cancel->isCancelled() && state->registry &&
        e_source_registry_check_enabled(state->registry.get(), book.get()) && !state->clients.contains(uid)) {
        g_signal_connect(connection->client.get(), "backend-died", G_CALLBACK(onBackendDied), state.get());
        state->clients.insert(uid, connection->client);
    }
    promise.finish();
}

// The book's client, connected on first use and shared by every call.
QCoro::Task<GRef<EBookClient>> ensureClient(std::shared_ptr<State> state, GRef<ESource> book)
{
    const QString uid = uidOf(book.get());
    if (const auto it = state->clients.constFind(uid); it != state->clients.cend()) {
        co_return GRef<EBookClient>(*it);
    }
    std::shared_ptr<State::BookConnection> connection = state->connecting.value(uid);
    if (!connection) {
        connection = std::make_shared<State::BookConnection>();
        QPromise<void> promise;
        promise.start();
        connection->done = promise.future();
        state->connecting.insert(uid, connection);
        auto connecting = connectBook(state, book, connection, std::move(promise));
        Q_UNUSED(connecting); // runs to its end on its own
    }
    QFuture<void> done = connection->done;
    co_await done;
    if (connection->client) {
        co_return GRef<EBookClient>(connection->client);
    }
    if (connection->error) {
        std::rethrow_exception(connection->error);
    }
    throw PalloError::contactsDenied();
}

QCoro::Task<void> openView(std::shared_ptr<State> state, GRef<ESource> book, quint64 serial)
{
    const QString uid = uidOf(book.get());
    const std::shared_ptr<CallCancellation> cancel = state->backgroundCall();
    GRef<EBookClientView> view;
    QString failure;
    try {
        const GRef<EBookClient> client = co_await ensureClient(state, book);
        auto start = [&client](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
            e_book_client_get_view(client.get(), allContactsQuery(), c, ready, data);
        };
        const GAsyncOutcome outcome = co_await gioCall(cancel, start, state->limit);
        throwIfTimedOut(outcome);
        EBookClientView *rawView = nullptr;
        GError *raw = nullptr;
        e_book_client_get_view_finish(client.get(), outcome.result.get(), &rawView, &raw);
        view = GRef<EBookClientView>::adopt(rawView);
        GErrorPtr error(raw);
        if (error) {
            view = {};
            failure = QString::fromUtf8(error->message);
        }
    } catch (...) {
        view = {};
        failure = currentExceptionMessage();
    }
    const auto it = state->watches.find(uid);
    if (it == state->watches.end() || it->serial != serial) {
        co_return; // the book went away meanwhile
    }
    if (cancel->isCancelled()) {
        state->watches.erase(it);
        co_return;
    }
    if (!view) {
        retryWatchLater(state, std::move(book), failure);
        co_return;
    }
    // Only changes matter, not the cards: no initial notifications, only the UID field. These
    // three have no async form; each is one short round trip to the address book.
    GError *raw = nullptr;
    e_book_client_view_set_flags(view.get(), E_BOOK_CLIENT_VIEW_FLAGS_NONE, &raw);
    GErrorPtr flagsError(raw);
    raw = nullptr;
    GSList fields{const_cast<char *>(e_contact_field_name(E_CONTACT_UID)), nullptr};
    e_book_client_view_set_fields_of_interest(view.get(), &fields, &raw);
    GErrorPtr fieldsError(raw);
    g_signal_connect(view.get(), "objects-added", G_CALLBACK(onViewCardsChanged), state.get());
    g_signal_connect(view.get(), "objects-modified", G_CALLBACK(onViewCardsChanged), state.get());
    g_signal_connect(view.get(), "objects-removed", G_CALLBACK(onViewCardsRemoved), state.get());
    g_signal_connect(view.get(), "complete", G_CALLBACK(onViewComplete), state.get());
    raw = nullptr;
    e_book_client_view_start(view.get(), &raw);
    GErrorPtr startError(raw);
    if (flagsError || startError) {
        g_signal_handlers_disconnect_by_data(view.get(), state.get());
        retryWatchLater(state, std::move(book),
                        QString::fromUtf8((flagsError ? flagsError : startError)->message));
        co_return;
    }
    if (const auto watch = state->watches.find(uid);
        watch != state->watches.end() && watch->serial == serial) {
        watch->view = view;
    }
}

// Starts following the book's changes unless that is already done or under way. A book waiting
// to try again after a failed opening tries at once.
void watchBook(const std::shared_ptr<State> &state, GRef<ESource> book)
{
    const QString uid = uidOf(book.get());
    auto it = state->watches.find(uid);
    if (it != state->watches.end() && !it->waiting) {
        return;
    }
    if (it == state->watches.end()) {
        it = state->watches.insert(uid, State::Watch{});
    }
    // A new serial: the earlier attempt's timer, if any, no longer applies.
    it->serial = ++state->watchSerial;
    it->waiting = false;
    it->opening = std::make_shared<State::ViewOpening>();
    it->opened = it->opening->promise.future();
    // A view that neither goes live nor fails within the call limit is waited for no longer.
    if (state->limit > milliseconds::zero()) {
        QTimer::singleShot(state->limit, state->owner.data(),
                           [weak = state->weak_from_this(), uid, serial = it->serial] {
                               const std::shared_ptr<State> state = weak.lock();
                               if (!state) {
                                   return;
                               }
                               if (const auto watch = state->watches.find(uid);
                                   watch != state->watches.end() && watch->serial == serial) {
                                   watch->opening.reset();
                               }
                           });
    }
    auto opening = openView(state, std::move(book), it->serial);
    Q_UNUSED(opening); // runs to its end on its own
}

// A book whose view could not be opened (the address book still starting, a new book not yet
// known to the address book service, a call over its time limit) is tried again after a wait that
// doubles up to `maxWatchRetry`, for as long as it stays enabled, and at once by the next fetch.
void retryWatchLater(const std::shared_ptr<State> &state, GRef<ESource> book, const QString &failure)
{
    const QString uid = uidOf(book.get());
    const auto it = state->watches.find(uid);
    if (it == state->watches.end()) {
        return;
    }
    it->view = {};
    it->live = false;
    it->opening.reset();
    it->people.reset(); // no view, no word of changes: the next fetch reads the whole book
    if (!state->owner) {
        state->watches.erase(it);
        return;
    }
    it->waiting = true;
    it->retryDelay =
        EdsSourceWatch::nextRetryDelay(it->retryDelay, state->watchRetry, EdsContactRepository::maxWatchRetry);
    qCWarning(lcContacts).noquote() << "Not following the changes of address book" << uid << "yet:" << failure
                                    << "- trying again in" << it->retryDelay.count() << "ms";
    QTimer::singleShot(
        it->retryDelay, state->owner.data(),
        [weak = state->weak_from_this(), book = std::move(book), uid, serial = it->serial]() mutable {
            const std::shared_ptr<State> state = weak.lock();
            if (!state) {
                return;
            }
            const auto it = state->watches.find(uid);
            if (it == state->watches.end() || it->serial != serial || !it->waiting) {
                return;
            }
            if (!state->registry || !e_source_registry_check_enabled(state->registry.get(), book.get())) {
                state->watches.erase(it);
                return;
            }
            watchBook(state, std::move(book));
        });
}

// --- Reading and writing contacts ---------------------------------------------------------------

// Worker thread: the cards as people, each with its thumbnail. Each card is let go as soon as it
// is read, so that what parsing it made is free for the next card's parsing instead of lying
// between the people's values once every card is read (at 10,000 cards, 17 MB of small holes that
// malloc could not give back).
QList<Person> mapCards(ContactList &list, const QString &idPrefix, ContactPhotos &photos, quint64 pass)
{
    QList<Person> people;
    people.reserve(qsizetype(g_slist_length(list.items)));
    RepeatedTexts texts; // names and companies recur: each is kept once a page
    while (GSList *item = list.items) {
        list.items = item->next;
        const GRef<EContact> card = GRef<EContact>::adopt(E_CONTACT(item->data));
        g_slist_free_1(item);
        std::optional<ContactCard::Reading> reading =
            ContactCard::read(card.get(), idPrefix, photos.limits().maxBytes);
        if (!reading) {
            continue;
        }
        const ContactPhotos::Thumbnail thumbnail = photos.thumbnail(reading->photo, pass);
        reading->person.thumbnail = thumbnail.bytes;
        reading->person.hasFullImage = thumbnail.hasFullImage;
        ContactCard::shareRepeatedTexts(reading->person, texts);
        people.append(std::move(reading->person));
    }
    return people;
}

// The query for the cards with these UIDs.
QByteArray cardsQuery(const QList<QByteArray> &uids)
{
    std::vector<EBookQuery *> tests;
    tests.reserve(std::size_t(uids.size()));
    for (const QByteArray &uid : uids) {
        tests.push_back(e_book_query_field_test(E_CONTACT_UID, E_BOOK_QUERY_IS, uid.constData()));
    }
    EBookQuery *query = tests.size() == 1 ? tests.front() : e_book_query_or(int(tests.size()), tests.data(), TRUE);
    gchar *text = e_book_query_to_string(query);
    const QByteArray result(text);
    g_free(text);
    e_book_query_unref(query);
    return result;
}

// The contacts libebook handed over, as people: mapped on the repository's worker, which owns
// the cards alone and frees them too (freeing parsed cards is not cheap).
QCoro::Task<QList<Person>> mapOnWorker(std::shared_ptr<State> state, GSList *contacts, QString prefix, quint64 pass)
{
    auto list = std::make_shared<ContactList>(contacts);
    const std::shared_ptr<ContactPhotos> photos = state->photos;
    auto work = [list = std::move(list), prefix, photos, pass]() mutable {
        QList<Person> mapped = mapCards(*list, prefix, *photos, pass);
        list.reset();
        return mapped;
    };
    QList<Person> people = co_await runOn(&state->pool, std::move(work));
    co_return people;
}

// The cards of the book that match `query`, as people.
QCoro::Task<QList<Person>> readCards(std::shared_ptr<State> state, GRef<EBookClient> client, QByteArray query,
                                     QString prefix, std::shared_ptr<CallCancellation> call, quint64 pass)
{
    auto start = [&client, &query](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_book_client_get_contacts(client.get(), query.constData(), c, ready, data);
    };
    const GAsyncOutcome outcome = co_await gioCall(call, start);
    GSList *contacts = nullptr;
    GError *raw = nullptr;
    e_book_client_get_contacts_finish(client.get(), outcome.result.get(), &contacts, &raw);
    GErrorPtr error(raw);
    if (error) {
        g_slist_free_full(contacts, g_object_unref);
        fail(error.get());
    }
    QList<Person> people = co_await mapOnWorker(state, contacts, prefix, pass);
    co_return people;
}

// Hears the pages of one book as they are read: the page, the cards read so far, the book's total.
using BookPages = std::function<void(const QList<Person> &, qsizetype, qsizetype)>;

// The cards of the first page of a whole book, at most.
constexpr int kFirstPageSize = 200;

// Waits the delay put before each page, when there is one.
QCoro::Task<void> pauseBeforePage(milliseconds delay)
{
    if (delay > milliseconds::zero()) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
    }
}

// Every card of the book, handed to `pages` in pages of state->pageSize as they are read, through
// a cursor in name order; the book's view reports what changes meanwhile. A book whose backend has
// no cursors is read in one call.
QCoro::Task<QList<Person>> readWholeBook(std::shared_ptr<State> state, GRef<EBookClient> client, QString prefix,
                                         std::shared_ptr<CallCancellation> call, quint64 pass, BookPages pages)
{
    const milliseconds delay = state->pageDelay;
    const int pageSize = std::max(1, state->pageSize);
    co_await pauseBeforePage(delay);
    // By the names the local backend keeps sort keys of (a cursor on a field without them sorts
    // the whole book at every step: seconds at 50,000 cards); ties are broken by UID.
    EContactField sortFields[] = {E_CONTACT_FAMILY_NAME, E_CONTACT_GIVEN_NAME};
    EBookCursorSortType sortTypes[] = {E_BOOK_CURSOR_SORT_ASCENDING, E_BOOK_CURSOR_SORT_ASCENDING};
    auto open = [&client, &sortFields, &sortTypes](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_book_client_get_cursor(client.get(), nullptr, sortFields, sortTypes, 2, c, ready, data);
    };
    const GAsyncOutcome opened = co_await gioCall(call, open);
    EBookClientCursor *rawCursor = nullptr;
    GError *raw = nullptr;
    e_book_client_get_cursor_finish(client.get(), opened.result.get(), &rawCursor, &raw);
    const GRef<EBookClientCursor> cursor = GRef<EBookClientCursor>::adopt(rawCursor);
    GErrorPtr openError(raw);
    if (openError && g_error_matches(openError.get(), E_CLIENT_ERROR, E_CLIENT_ERROR_NOT_SUPPORTED)) {
        QList<Person> people = co_await readCards(state, client, QByteArray(allContactsQuery()), prefix, call, pass);
        pages(people, people.size(), people.size());
        co_return people;
    }
    if (openError) {
        fail(openError.get());
    }
    const qsizetype total = e_book_client_cursor_get_total(cursor.get());
    QElapsedTimer clock;
    clock.start();
    qCDebug(lcContacts).noquote() << "Reading" << total << "cards of address book" << prefix.chopped(1) << "in pages";
    // The cursor is open: the call made progress, and the book's size is known.
    pages({}, 0, total);
    QList<Person> people;
    people.reserve(total);
    qsizetype read = 0;
    // A page is mapped on the worker while the next one is read.
    std::optional<QCoro::Task<QList<Person>>> mapping;
    qsizetype mappingCount = 0;
    // A card renamed while the book is read moves: it may come twice (and is kept once), or not
    // at all (the view reports the rename, and the next fetch reads it).
    QSet<QString> seen;
    seen.reserve(total);
    const auto deliver = [&](QList<Person> page) {
        read += mappingCount;
        page.removeIf([&seen](const Person &person) {
            const auto before = seen.size();
            seen.insert(person.id);
            return seen.size() == before;
        });
        people += page;
        qCDebug(lcContacts).noquote() << "Read" << read << "of" << total << "cards of address book"
                                      << prefix.chopped(1) << "after" << clock.elapsed() << "ms";
        pages(page, read, std::max(total, read));
    };
    bool first = true;
    for (;;) {
        if (!first) {
            co_await pauseBeforePage(delay);
        }
        // The first page is small: the first people are listed soon, whatever their photos cost.
        const int size = first ? std::min(pageSize, kFirstPageSize) : pageSize;
        first = false;
        auto step = [&cursor, size](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
            e_book_client_cursor_step(cursor.get(),
                                      EBookCursorStepFlags(E_BOOK_CURSOR_STEP_MOVE | E_BOOK_CURSOR_STEP_FETCH),
                                      E_BOOK_CURSOR_ORIGIN_CURRENT, size, c, ready, data);
        };
        const GAsyncOutcome stepped = co_await gioCall(call, step);
        GSList *contacts = nullptr;
        raw = nullptr;
        const int count = e_book_client_cursor_step_finish(cursor.get(), stepped.result.get(), &contacts, &raw);
        GErrorPtr error(raw);
        if (error) {
            g_slist_free_full(contacts, g_object_unref);
            if (g_error_matches(error.get(), E_CLIENT_ERROR, E_CLIENT_ERROR_OUT_OF_SYNC)) {
                // The book changed since the cursor last looked: it refreshes on its own, and the
                // step is tried again once it has (within the call's limit).
                co_await pauseBeforePage(milliseconds(10));
                continue;
            }
            if (!g_error_matches(error.get(), E_CLIENT_ERROR, E_CLIENT_ERROR_QUERY_REFUSED)) {
                fail(error.get());
            }
            contacts = nullptr; // past the end
        }
        if (mapping) {
            deliver(co_await std::move(*mapping));
            mapping.reset();
        }
        if (!contacts) {
            break;
        }
        mapping = mapOnWorker(state, contacts, prefix, pass);
        mappingCount = count;
        if (count < size) {
            break;
        }
    }
    if (mapping) {
        deliver(co_await std::move(*mapping));
    }
    co_return people;
}

struct BookRead {
    QList<Person> people;
    // Answered from the people kept since the last read: nothing changed.
    bool unchanged = false;
    // Every card of the book was read (and asked for its thumbnail).
    bool whole = false;
};

// The book's people. While its view has been live since the last read, only the cards the view
// reported since are read again, and nothing at all when it reported none.
QCoro::Task<BookRead> fetchBook(std::shared_ptr<State> state, GRef<ESource> book,
                                std::shared_ptr<CallCancellation> call, quint64 pass, BookPages pages)
{
    const GRef<EBookClient> client = co_await ensureClient(state, book);
    watchBook(state, book);
    const QString bookUid = uidOf(book.get());
    const QString prefix = bookUid + QLatin1Char(':');
    // A read made before the book's view is live cannot be kept (a change in between would go
    // unreported), so the next fetch would read the whole book again. While the view is being
    // opened (a few round trips, once per book) the read waits for it.
    if (const auto watch = state->watches.find(bookUid);
        watch != state->watches.end() && !watch->live && watch->opening) {
        QElapsedTimer waited;
        waited.start();
        QFuture<void> opened = watch->opened;
        co_await opened;
        qCDebug(lcContacts).noquote() << "Waited" << waited.elapsed() << "ms for the view of address book" << bookUid;
    }

    std::optional<QList<Person>> known;
    QList<QByteArray> changed;
    bool keep = false;
    quint64 serial = 0;
    quint64 seenChanges = 0;
    quint64 ticket = 0;
    if (const auto watch = state->watches.find(bookUid); watch != state->watches.end() && watch->live) {
        keep = true;
        serial = watch->serial;
        seenChanges = watch->changeSeq;
        ticket = ++watch->readTicket;
        if (watch->people && watch->wholeBookSince == 0) {
            if (watch->changedSince.isEmpty()) {
                co_return BookRead{*watch->people, true};
            }
            known = watch->people;
            changed = watch->changedSince.keys();
        }
    }

    QList<Person> people;
    if (known) {
        const QList<Person> reread = co_await readCards(state, client, cardsQuery(changed), prefix, call, pass);
        QSet<QString> gone;
        for (const QByteArray &uid : std::as_const(changed)) {
            gone.insert(prefix + QString::fromUtf8(uid));
        }
        people.reserve(known->size() + reread.size());
        for (const Person &person : std::as_const(*known)) {
            if (!gone.contains(person.id)) {
                people.append(person);
            }
        }
        people += reread;
    } else {
        people = co_await readWholeBook(state, client, prefix, call, pass, std::move(pages));
    }

    const auto watch = state->watches.find(bookUid);
    if (keep && watch != state->watches.end() && watch->serial == serial && watch->live &&
        ticket > watch->storedTicket) {
        watch->people = people;
        watch->storedTicket = ticket;
        if (watch->wholeBookSince <= seenChanges) {
            watch->wholeBookSince = 0;
        }
        watch->changedSince.removeIf([seenChanges](const auto &entry) { return entry.value() <= seenChanges; });
    }
    co_return BookRead{std::move(people), false, !known};
}

QCoro::Task<QList<Person>> fetchAll(std::shared_ptr<State> state, std::shared_ptr<CallCancellation> call,
                                    PageHandler pages)
{
    const GRef<ESourceRegistry> registry = co_await ensureRegistry(state);
    const QList<GRef<ESource>> books = enabledBooks(registry.get());
    if (books.isEmpty()) {
        // The registry lost every address book (its service went away, or every book was
        // disabled): connect anew next time.
        if (state->registry.get() == registry.get()) {
            state->forgetRegistry(State::Reach::unreachable);
        }
        throw PalloError::contactsDenied();
    }
    const quint64 pass = state->photos->beginPass();
    // How far each book has been read, and its size once known (-1 before).
    struct Progress {
        std::vector<qsizetype> loaded;
        std::vector<qsizetype> total;
        std::vector<bool> paged;
        PageHandler pages;

        void take(std::size_t book, const QList<Person> &page, qsizetype bookLoaded, qsizetype bookTotal)
        {
            paged[book] = true;
            loaded[book] = bookLoaded;
            total[book] = bookTotal;
            qsizetype sumLoaded = 0;
            qsizetype sumTotal = 0;
            for (std::size_t i = 0; i < loaded.size(); ++i) {
                sumLoaded += loaded[i];
                sumTotal = sumTotal < 0 || total[i] < 0 ? -1 : sumTotal + total[i];
            }
            pages(PeoplePage{page, sumLoaded, sumTotal});
        }
    };
    const auto progress = std::make_shared<Progress>();
    progress->loaded.assign(std::size_t(books.size()), 0);
    progress->total.assign(std::size_t(books.size()), -1);
    progress->paged.assign(std::size_t(books.size()), false);
    progress->pages = std::move(pages);
    std::vector<QCoro::Task<BookRead>> reads;
    reads.reserve(std::size_t(books.size()));
    QStringList bookUids;
    for (const GRef<ESource> &book : books) {
        const std::size_t index = reads.size();
        reads.push_back(fetchBook(state, book, call, pass,
                                  [progress, index](const QList<Person> &page, qsizetype loaded, qsizetype total) {
                                      progress->take(index, page, loaded, total);
                                  }));
        bookUids.append(uidOf(book.get()));
    }
    // Every book or none: a book left out would make its people look deleted.
    std::vector<BookRead> done;
    done.reserve(reads.size());
    bool unchanged = true;
    bool whole = true;
    for (QCoro::Task<BookRead> &read : reads) {
        done.push_back(co_await std::move(read));
        unchanged = unchanged && done.back().unchanged;
        whole = whole && done.back().whole;
        // A book read in one go (or answered from what was kept) is one page.
        if (const std::size_t index = done.size() - 1; !progress->paged[index]) {
            const QList<Person> &people = done.back().people;
            progress->take(index, people, people.size(), people.size());
        }
    }
    if (whole) {
        // Only a pass that asked for every photo may drop the thumbnails nobody asked for.
        state->photos->endPass(pass);
    }
    if (unchanged && state->lastBooks == bookUids) {
        // The very list handed out last time: the caller can tell that nothing changed. A copy:
        // co_return moves from what it is given.
        QList<Person> same = state->lastPeople;
        co_return same;
    }
    QList<Person> people;
    if (done.size() == 1) {
        people = std::move(done.front().people);
    } else {
        for (BookRead &read : done) {
            people += read.people;
        }
    }
    state->lastBooks = bookUids;
    state->lastPeople = people;
    co_return people;
}

struct ContactAddress {
    GRef<EBookClient> client;
    QString book;
    QByteArray uid;
};

// A write of ours ended (or gave up waiting): the next fetch reads that card again (the whole
// book when the card is not known), whenever the view gets to report it.
void noteOwnWrite(State &state, const QString &book, const std::optional<QByteArray> &card)
{
    const auto watch = state.watches.find(book);
    if (watch == state.watches.end()) {
        return;
    }
    if (card) {
        watch->noteCard(*card);
    } else {
        watch->noteWholeBook();
    }
}

// The book and contact uid an id names; notFound(id) when no enabled book has that uid prefix.
QCoro::Task<ContactAddress> locate(std::shared_ptr<State> state, QString id)
{
    const GRef<ESourceRegistry> registry = co_await ensureRegistry(state);
    GRef<ESource> found;
    qsizetype prefixLength = 0;
    for (const GRef<ESource> &book : enabledBooks(registry.get())) {
        // The longest matching prefix: a contact uid may itself contain ':'.
        const QString prefix = uidOf(book.get()) + QLatin1Char(':');
        if (id.size() > prefix.size() && id.startsWith(prefix) && prefix.size() > prefixLength) {
            found = book;
            prefixLength = prefix.size();
        }
    }
    if (!found) {
        throw PalloError::notFound(id);
    }
    ContactAddress address;
    address.book = uidOf(found.get());
    address.uid = id.mid(prefixLength).toUtf8();
    address.client = co_await ensureClient(state, found);
    co_return address;
}

QCoro::Task<GRef<EContact>> loadContact(ContactAddress address, QString id,
                                        std::shared_ptr<CallCancellation> call)
{
    auto start = [&address](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_book_client_get_contact(address.client.get(), address.uid.constData(), c, ready, data);
    };
    const GAsyncOutcome outcome = co_await gioCall(call, start);
    EContact *contact = nullptr;
    GError *raw = nullptr;
    e_book_client_get_contact_finish(address.client.get(), outcome.result.get(), &contact, &raw);
    GRef<EContact> owned = GRef<EContact>::adopt(contact);
    GErrorPtr error(raw);
    if (error) {
        fail(error.get(), id);
    }
    if (!owned) {
        throw PalloError::notFound(id);
    }
    co_return owned;
}

QCoro::Task<std::optional<QByteArray>> imageOf(std::shared_ptr<State> state, QString id,
                                               std::shared_ptr<CallCancellation> call)
{
    const ContactAddress address = co_await locate(state, id);
    const GRef<EContact> contact = co_await loadContact(address, id, call);
    const std::optional<ContactCard::Reading> reading =
        ContactCard::read(contact.get(), QString(), state->photos->limits().maxBytes);
    if (!reading || reading->photo.kind == PhotoRef::Kind::none) {
        co_return std::nullopt;
    }
    const std::shared_ptr<ContactPhotos> photos = state->photos;
    auto work = [photos, photo = reading->photo] { return photos->fullImage(photo); };
    std::optional<QByteArray> image = co_await runOn(&state->pool, std::move(work));
    co_return image;
}

QCoro::Task<QString> createContact(std::shared_ptr<State> state, ContactDraft draft,
                                   std::shared_ptr<CallCancellation> call)
{
    const GRef<ESourceRegistry> registry = co_await ensureRegistry(state);
    const GRef<ESource> book = bookForNewContacts(registry.get());
    if (!book) {
        throw PalloError::contactsDenied();
    }
    const GRef<EBookClient> client = co_await ensureClient(state, book);
    const GRef<EContact> contact = GRef<EContact>::adopt(e_contact_new());
    ContactCard::applyDraft(draft, contact.get());
    auto start = [&client, &contact](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_book_client_add_contact(client.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, c, ready, data);
    };
    const GAsyncOutcome outcome = co_await gioCall(call, start);
    gchar *uid = nullptr;
    GError *raw = nullptr;
    e_book_client_add_contact_finish(client.get(), outcome.result.get(), &uid, &raw);
    const QString added = QString::fromUtf8(uid);
    noteOwnWrite(*state, uidOf(book.get()), uid ? std::optional(QByteArray(uid)) : std::nullopt);
    g_free(uid);
    GErrorPtr error(raw);
    if (error) {
        fail(error.get());
    }
    co_return uidOf(book.get()) + QLatin1Char(':') + added;
}

QCoro::Task<void> updateContact(std::shared_ptr<State> state, QString id, ContactDraft draft,
                                std::shared_ptr<CallCancellation> call)
{
    const ContactAddress address = co_await locate(state, id);
    const GRef<EContact> contact = co_await loadContact(address, id, call);
    if (!ContactCard::applyDraft(draft, contact.get())) {
        co_return;
    }
    auto start = [&address, &contact](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_book_client_modify_contact(address.client.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, c,
                                     ready, data);
    };
    const GAsyncOutcome outcome = co_await gioCall(call, start);
    noteOwnWrite(*state, address.book, address.uid);
    GError *raw = nullptr;
    e_book_client_modify_contact_finish(address.client.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    if (error) {
        fail(error.get(), id);
    }
}

QCoro::Task<void> removeContact(std::shared_ptr<State> state, QString id,
                                std::shared_ptr<CallCancellation> call)
{
    const ContactAddress address = co_await locate(state, id);
    // Looked up first: every backend then reports an unknown id the same way.
    const GRef<EContact> contact = co_await loadContact(address, id, call);
    auto start = [&address](GCancellable *c, GAsyncReadyCallback ready, gpointer data) {
        e_book_client_remove_contact_by_uid(address.client.get(), address.uid.constData(),
                                            E_BOOK_OPERATION_FLAG_NONE, c, ready, data);
    };
    const GAsyncOutcome outcome = co_await gioCall(call, start);
    noteOwnWrite(*state, address.book, address.uid);
    GError *raw = nullptr;
    e_book_client_remove_contact_by_uid_finish(address.client.get(), outcome.result.get(), &raw);
    GErrorPtr error(raw);
    if (error) {
        fail(error.get(), id);
    }
}

// There is no permission to ask for: the address book counts as `authorized` until an attempt
// to reach it failed.
ContactsAuthorization authorizationOf(const State &state)
{
    return state.reach == State::Reach::unreachable ? ContactsAuthorization::denied
                                                    : ContactsAuthorization::authorized;
}

QCoro::Task<ContactsAuthorization> reachRegistry(std::shared_ptr<State> state)
{
    try {
        co_await ensureRegistry(state);
    } catch (const PalloError &) {
        // Reported through the state read below.
    }
    co_return authorizationOf(*state);
}

} // namespace

EdsContactRepository::EdsContactRepository(milliseconds callTimeout, milliseconds changeCoalescing,
                                           ContactPhotoLimits photoLimits, milliseconds watchRetry,
                                           QObject *parent)
    : ContactRepository(callTimeout, parent), m_state(std::make_shared<State>())
{
    // Photos are read only from the address book's own data and cache folders.
    const QStringList folders{QString::fromUtf8(e_get_user_data_dir()) + QStringLiteral("/addressbook"),
                              QString::fromUtf8(e_get_user_cache_dir()) + QStringLiteral("/addressbook")};
    m_state->owner = this;
    m_state->limit = callTimeout;
    m_state->watchRetry = std::max(watchRetry, milliseconds{1}); // a wait of 0 would never grow
    m_state->photos = std::make_shared<ContactPhotos>(folders, photoLimits);
    m_state->pool.setMaxThreadCount(1);
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(changeCoalescing);
    connect(&m_changeTimer, &QTimer::timeout, this, &ContactRepository::contactsChanged);
    startOpeningRegistry(m_state);
}

EdsContactRepository::~EdsContactRepository()
{
    m_state->owner = nullptr;
    m_state->cancelBackground();
    // No more watching: the views close, the registry's signals reach nothing.
    m_state->forgetRegistry(State::Reach::unknown);
}

ContactsAuthorization EdsContactRepository::authorizationStatus() const { return authorizationOf(*m_state); }

QCoro::Task<ContactsAuthorization> EdsContactRepository::requestAccess() { return reachRegistry(m_state); }

QStringList EdsContactRepository::watchedAddressBooks() const
{
    QStringList books;
    for (auto it = m_state->watches.cbegin(); it != m_state->watches.cend(); ++it) {
        if (it->live) {
            books.append(it.key());
        }
    }
    books.sort();
    return books;
}

void EdsContactRepository::noteChange()
{
    // The first change of a burst starts the timer; the ones after it ride along.
    if (!m_changeTimer.isActive()) {
        m_changeTimer.start();
    }
}

void EdsContactRepository::setPaging(int pageSize, milliseconds pageDelay)
{
    m_state->pageSize = std::max(1, pageSize);
    m_state->pageDelay = pageDelay;
}

QCoro::Task<QList<Person>> EdsContactRepository::doFetchPeople(std::shared_ptr<CallCancellation> call,
                                                               PageHandler pages)
{
    return fetchAll(m_state, std::move(call), std::move(pages));
}

QCoro::Task<std::optional<QByteArray>>
EdsContactRepository::doImageData(QString id, std::shared_ptr<CallCancellation> call)
{
    return imageOf(m_state, std::move(id), std::move(call));
}

QCoro::Task<QString> EdsContactRepository::doCreate(ContactDraft draft,
                                                    std::shared_ptr<CallCancellation> call)
{
    return createContact(m_state, std::move(draft), std::move(call));
}

QCoro::Task<void> EdsContactRepository::doUpdate(QString id, ContactDraft draft,
                                                 std::shared_ptr<CallCancellation> call)
{
    return updateContact(m_state, std::move(id), std::move(draft), std::move(call));
}

QCoro::Task<void> EdsContactRepository::doDeleteContact(QString id, std::shared_ptr<CallCancellation> call)
{
    return removeContact(m_state, std::move(id), std::move(call));
}
