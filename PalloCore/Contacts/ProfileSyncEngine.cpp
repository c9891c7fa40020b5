#include "PalloCore/Contacts/ProfileSyncEngine.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Memory.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Contacts/ProfileJoin.h"
#include "PalloCore/Contacts/TimeLimit.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <vector>

namespace {

const QString kStoppedText = QStringLiteral("This change wasn't saved because syncing stopped. Try again.");
const QString kEndedText = QStringLiteral("This change wasn't saved because syncing ended.");

bool isTimedOut(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PalloError &error) {
        return error.kind() == PalloError::Case::timedOut;
    } catch (...) {
        return false;
    }
}

} // namespace

using ProfileJoin::attachRecords;
using ProfileJoin::joinedProfiles;
using ProfileJoin::positionOf;
using ProfileJoin::positionsOf;

ProfileSyncEngine::ProfileSyncEngine(std::shared_ptr<ContactRepository> contacts,
                                     std::shared_ptr<PalloStore> store, std::shared_ptr<PhotoStore> photos,
                                     std::chrono::milliseconds pollInterval,
                                     std::chrono::milliseconds fetchTimeout, QObject *parent)
    : QObject(parent), m_contacts(std::move(contacts)), m_store(std::move(store)),
      m_photos(std::move(photos)), m_pollInterval(pollInterval), m_fetchTimeout(fetchTimeout),
      m_authorization(m_contacts->authorizationStatus()), m_recordLock(kEndedText)
{
    m_joining.setMaxThreadCount(1);
    m_changeRefresh.setSingleShot(true);
    m_changeRefresh.setInterval(0);
    connect(&m_changeRefresh, &QTimer::timeout, this, [this] { spawn(refresh(), this); });
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { spawn(pollOnce(m_runGeneration), this); });
}

ProfileSyncEngine::~ProfileSyncEngine()
{
    disconnect(m_changesConnection);
    m_recordLock.failWaiters(kEndedText);
}

// --- Lifecycle and refresh -------------------------------------------------------------------

QCoro::Task<void> ProfileSyncEngine::start()
{
    QPointer<ProfileSyncEngine> self(this);
    if (m_running) {
        stop();
    }
    const quint64 generation = ++m_runGeneration;
    refreshAuthorization();

    std::exception_ptr loadFailure;
    try {
        co_await m_store->load();
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (loadFailure) {
        setState(SyncState::error(contactsErrorMessage(loadFailure)));
    }

    co_await refresh();
    if (!self) {
        co_return;
    }
    setHasLoaded(true);
    if (generation != m_runGeneration) {
        // stop() or another start() came in meanwhile: the loops are not this run's to start.
        co_return;
    }
    m_running = true;
    m_changesConnection = connect(m_contacts.get(), &ContactRepository::contactsChanged, this,
                                  [this] { m_changeRefresh.start(); });
    m_pollTimer.start(m_pollInterval);
}

void ProfileSyncEngine::stop()
{
    ++m_runGeneration;
    m_running = false;
    disconnect(m_changesConnection);
    m_changeRefresh.stop();
    m_pollTimer.stop();
    m_recordLock.failWaiters(kStoppedText);
}

QCoro::Task<void> ProfileSyncEngine::pollOnce(quint64 runGeneration)
{
    QPointer<ProfileSyncEngine> self(this);
    co_await refresh();
    if (!self || !m_running || runGeneration != m_runGeneration) {
        co_return;
    }
    m_pollTimer.start(m_pollInterval);
}

void ProfileSyncEngine::refreshAuthorization()
{
    const ContactsAuthorization current = m_contacts->authorizationStatus();
    if (current != m_authorization) {
        m_authorization = current;
        Q_EMIT authorizationChanged();
    }
}

QCoro::Task<void> ProfileSyncEngine::refresh()
{
    refreshAuthorization();
    if (m_isRefreshing) {
        m_pendingRefresh = true;
        co_return;
    }
    QPointer<ProfileSyncEngine> self(this);
    m_isRefreshing = true;
    m_pendingRefresh = false;
    try {
        co_await performRefresh();
        while (self && m_pendingRefresh) {
            m_pendingRefresh = false;
            co_await performRefresh();
        }
    } catch (...) {
        if (self) {
            m_isRefreshing = false;
        }
        throw;
    }
    if (self) {
        m_isRefreshing = false;
    }
}

QCoro::Task<void> ProfileSyncEngine::performRefresh()
{
    QPointer<ProfileSyncEngine> self(this);
    if (!m_hasLoaded) {
        setState(SyncState::loading());
    }
    const quint64 writesBefore = m_contactWrites;

    // Until a fetch has succeeded, the pages are listed as they come.
    std::shared_ptr<PageLoad> load;
    if (!m_lastFetchedPeople) {
        load = std::make_shared<PageLoad>();
        load->contactWrites = writesBefore;
    }
    auto renewal = std::make_shared<TimeLimitRenewal>();
    PageHandler onPage = [self, load, renewal](const PeoplePage &page) {
        renewal->renew();
        if (self && load) {
            self->takePage(load, page);
        }
    };
    QList<Person> people;
    std::exception_ptr failure;
    try {
        people = co_await withTimeLimit(m_contacts->fetchPeople(std::move(onPage)), m_fetchTimeout, {}, renewal);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (load && failure) {
        // A slow book is never empty: what was read stays listed.
        load->failed = true;
        if (!load->joining) {
            spawn(publishPages(load), this);
        }
    } else if (load) {
        load->ended = true;
        // The pages are not read again: freed on the worker (after a join still reading them).
        m_joining.start([gone = std::exchange(load->pages, {})] {});
    }
    if (failure) {
        setState(SyncState::error(contactsErrorMessage(failure)));
        co_return;
    }
    if (m_contactWrites != writesBefore) {
        // A contact was written while this fetch ran: its answer may predate the write.
        m_pendingRefresh = true;
        co_return;
    }

    if (m_lastJoin && people.isSharedWith(m_lastJoin->people) &&
        m_lastJoin->storeRevision == m_store->revision()) {
        // The repository answered with the list it gave last time and no record changed since:
        // the listed profiles are what a join would give.
        finishPass();
        co_return;
    }

    // Joined and sorted on a worker. The records are read now, after the fetch, so an edit made
    // while the fetch ran is never replaced by an older copy; edits made while the worker runs
    // are put in when it is done.
    const quint64 storeRevision = m_store->revision();
    PalloStore::Records records = m_store->all();
    const quint64 listRevisionBefore = m_listRevision;
    struct Joined {
        QList<Profile> list;
        PositionsByID positions;
        bool differs = true;
    };
    // The list compared with is held by the worker alone: were it the last holder of the list
    // replaced meanwhile, this thread would free it.
    Joined joined = co_await runOn(&m_joining, [people, records, listedBefore = m_profiles] {
        Joined result;
        result.list = joinedProfiles({people}, records);
        result.differs = result.list != listedBefore;
        if (result.differs) {
            result.positions = positionsOf(result.list);
        }
        return result;
    });
    records = {};
    if (!self) {
        co_return;
    }
    // What is not kept of the join (all of it when the list did not change) is freed on the worker.
    const auto freeUnkept = qScopeGuard([this, &joined] { m_joining.start([gone = std::move(joined)] {}); });
    if (m_contactWrites != writesBefore) {
        m_pendingRefresh = true;
        co_return;
    }
    if (m_store->revision() != storeRevision) {
        attachRecords(joined.list, m_store->all());
        joined.differs = joined.list != m_profiles;
    } else if (m_listRevision != listRevisionBefore) {
        // The worker compared with a list that changed since.
        joined.differs = joined.list != m_profiles;
    }
    if (joined.differs && joined.positions.isEmpty() && !joined.list.isEmpty()) {
        // The worker found the list unchanged, but it changed meanwhile.
        joined.positions = positionsOf(joined.list);
    }
    if (joined.differs) {
        publish(std::move(joined.list), std::move(joined.positions));
    }
    // The lists replaced may be the last holders of a whole fetch. Both members take `people`
    // by copy: the captures are initialized in no set order.
    m_joining.start([gone = std::exchange(m_lastFetchedPeople, people),
                     goneJoin = std::exchange(m_lastJoin, LastJoin{people, m_store->revision()})] {});
    finishPass();
}

void ProfileSyncEngine::publish(QList<Profile> list, PositionsByID positions)
{
    // What it replaces is freed on the worker; while the address book loads, the memory is kept
    // for the next join rather than given back and taken anew (cleared by the system) each time.
    const bool giveBack = m_state.kind != SyncState::Kind::loading;
    m_joining.start([replaced = std::exchange(m_profiles, std::move(list)),
                     replacedPositions = std::exchange(m_positions, std::move(positions)), giveBack]() mutable {
        replaced = {};
        replacedPositions = {};
        if (giveBack) {
            Memory::returnFreed();
        }
    });
    ++m_listRevision;
    Q_EMIT profilesChanged();
    ++m_publishCount;
    Q_EMIT publishCountChanged();
    bumpDataVersion();
}

void ProfileSyncEngine::takePage(const std::shared_ptr<PageLoad> &load, const PeoplePage &page)
{
    if (load->ended) {
        return;
    }
    load->pages.append(page.people);
    load->read += page.people.size();
    setState(SyncState::loading(page.loaded, page.total));
    if (!load->joining) {
        spawn(publishPages(load), this);
    }
}

QCoro::Task<void> ProfileSyncEngine::publishPages(std::shared_ptr<PageLoad> load)
{
    QPointer<ProfileSyncEngine> self(this);
    // Whether listing the people read so far is still this load's to do: no fetch succeeded since,
    // no contact was written meanwhile (a page may predate the write), and more are read than
    // listed.
    const auto stillWanted = [this, &load](qsizetype people) {
        return !load->ended && !m_lastFetchedPeople && m_contactWrites == load->contactWrites &&
               people > m_profiles.size();
    };
    load->joining = true;
    // Each join lists at least as many people again as the one before: N people read in any
    // number of pages cost joins (and search index builds) of about 2 N people in all, besides
    // the final one. After a failed fetch, whatever was read is listed.
    while (self && stillWanted(load->read) &&
           (load->failed || load->read >= load->published + std::max<qsizetype>(1, load->published))) {
        const qsizetype people = load->read;
        const quint64 storeRevision = m_store->revision();
        PalloStore::Records records = m_store->all();
        struct Joined {
            QList<Profile> list;
            PositionsByID positions;
        };
        Joined joined = co_await runOn(&m_joining, [pages = load->pages, records] {
            Joined result;
            result.list = joinedProfiles(pages, records);
            result.positions = positionsOf(result.list);
            return result;
        });
        records = {};
        if (!self || !stillWanted(people)) {
            break;
        }
        if (m_store->revision() != storeRevision) {
            attachRecords(joined.list, m_store->all());
        }
        load->published = people;
        publish(std::move(joined.list), std::move(joined.positions));
    }
    load->joining = false;
}

void ProfileSyncEngine::finishPass()
{
    setState(SyncState::idle());
    m_lastRefresh = QDateTime::currentDateTimeUtc();
    Q_EMIT lastRefreshChanged();
}

QCoro::Task<void> ProfileSyncEngine::requestAccess()
{
    QPointer<ProfileSyncEngine> self(this);
    const std::shared_ptr<ContactRepository> contacts = m_contacts;
    co_await contacts->requestAccess();
    if (!self) {
        co_return;
    }
    refreshAuthorization();
    co_await refresh();
}

QStringList ProfileSyncEngine::orphanedRecordIDs() const
{
    if (!m_hasLoaded || !m_lastFetchedPeople) {
        return {};
    }
    const QList<Person> &people = *m_lastFetchedPeople;
    const auto idOf = [&people](qsizetype i) -> const QString & { return people.at(i).id; };
    const PositionsByID fetched(people.size(), idOf); // made when asked: only the data settings ask
    QStringList orphans;
    const PalloStore::Records records = m_store->all();
    // The map's keys come in plain string order.
    for (auto it = records.keyBegin(); it != records.keyEnd(); ++it) {
        if (fetched.find(*it, idOf) < 0) {
            orphans.append(*it);
        }
    }
    return orphans;
}

std::optional<Profile> ProfileSyncEngine::profile(const QString &id) const
{
    const qsizetype found = positionOf(m_positions, m_profiles, id);
    return found < 0 ? std::nullopt : std::optional<Profile>(m_profiles.at(found));
}

void ProfileSyncEngine::setState(const SyncState &state)
{
    if (state != m_state) {
        m_state = state;
        Q_EMIT stateChanged();
    }
}

void ProfileSyncEngine::setHasLoaded(bool loaded)
{
    if (loaded != m_hasLoaded) {
        m_hasLoaded = loaded;
        Q_EMIT hasLoadedChanged();
    }
}

void ProfileSyncEngine::bumpDataVersion()
{
    ++m_dataVersion;
    Q_EMIT dataVersionChanged();
}

void ProfileSyncEngine::bumpPhotoVersion()
{
    ++m_photoVersion;
    Q_EMIT photoVersionChanged();
}

bool ProfileSyncEngine::replaceListedRecord(const QString &id, SharedRecord record)
{
    const qsizetype found = positionOf(m_positions, m_profiles, id);
    if (found < 0) {
        return false;
    }
    m_profiles[found].record = std::move(record);
    ++m_listRevision;
    Q_EMIT profilesChanged();
    return true;
}

// --- Records and contacts --------------------------------------------------------------------

QCoro::Task<void> ProfileSyncEngine::updateRecord(QString id, RecordEdit edit)
{
    QPointer<ProfileSyncEngine> self(this);
    const FifoLock::Guard guard = co_await m_recordLock.acquire();
    if (!self) {
        co_return;
    }
    m_store->requireWritable();
    PalloRecord record = m_store->record(id).value_or(PalloRecord::empty());
    edit(record);
    m_store->upsert(std::move(record), id);
    // The list entry changes before dataVersion rises: observers that recompute on the counter
    // read the edited record.
    replaceListedRecord(id, m_store->sharedRecord(id));
    bumpDataVersion();
}

QCoro::Task<void> ProfileSyncEngine::mutateRecord(QString id, RecordEdit edit)
{
    QPointer<ProfileSyncEngine> self(this);
    const FifoLock::Guard guard = co_await m_recordLock.acquire();
    if (!self) {
        co_return;
    }
    if (!profile(id)) {
        throw PalloError::notFound(id);
    }
    m_store->requireWritable();
    const std::shared_ptr<PalloStore> store = m_store;
    PalloRecord updated;
    std::exception_ptr failure;
    try {
        updated = co_await store->mutate(id, std::move(edit));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    if (failure) {
        // The store put its previous record back; a pass that ran during the write may have
        // listed the unsaved one, so the entry shows the store's record again.
        const SharedRecord current = store->sharedRecord(id);
        const std::optional<Profile> listed = profile(id);
        if (listed && listed->record != current) {
            replaceListedRecord(id, current);
        }
        std::rethrow_exception(failure);
    }
    // The store's instance when it still holds this record, so that both keep one.
    const SharedRecord held = store->sharedRecord(id);
    replaceListedRecord(id, held == updated ? held : SharedRecord(std::move(updated)));
    bumpDataVersion();
}

QCoro::Task<QStringList> ProfileSyncEngine::replaceTagInRecords(QString from, std::optional<QString> to)
{
    QPointer<ProfileSyncEngine> self(this);
    const FifoLock::Guard guard = co_await m_recordLock.acquire();
    if (!self) {
        co_return QStringList();
    }
    m_store->requireWritable();
    QStringList changed;
    const PalloStore::Records records = m_store->all();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (!it.value()->tags.contains(from)) {
            continue;
        }
        PalloRecord record = it.value();
        QStringList tags;
        for (const QString &tag : std::as_const(record.tags)) {
            const QString kept = tag == from ? to.value_or(QString()) : tag;
            if ((tag != from || to) && !tags.contains(kept)) {
                tags.append(kept);
            }
        }
        record.tags = tags;
        m_store->upsert(std::move(record), it.key());
        replaceListedRecord(it.key(), m_store->sharedRecord(it.key()));
        changed.append(it.key());
    }
    if (!changed.isEmpty()) {
        bumpDataVersion();
    }
    co_return changed;
}

QCoro::Task<void> ProfileSyncEngine::removeRecord(QString id)
{
    QPointer<ProfileSyncEngine> self(this);
    const std::shared_ptr<PhotoStore> photos = m_photos;
    {
        // Taken so that an edit in flight cannot put the record back after it was removed.
        const FifoLock::Guard guard = co_await m_recordLock.acquire();
        if (!self) {
            co_return;
        }
        m_store->requireWritable();
        m_store->remove(id);
        replaceListedRecord(id, SharedRecord());
    }
    try {
        co_await photos->remove(id);
    } catch (...) {
        // The record is gone; a photo file that stays is only an override nobody sees removed.
    }
    if (!self) {
        co_return;
    }
    bumpDataVersion();
    bumpPhotoVersion();
}

QCoro::Task<void> ProfileSyncEngine::afterFailedWrite(std::exception_ptr failure)
{
    if (!isTimedOut(failure)) {
        co_return;
    }
    // The write may still land: never retry it, show what the address book really holds.
    ++m_contactWrites;
    co_await refresh();
}

QCoro::Task<QString> ProfileSyncEngine::createContact(ContactDraft draft, PalloRecord record)
{
    if (!record.isEmpty()) {
        // Before the card: a contact without the record the user typed would be half a save.
        m_store->requireWritable();
    }
    QPointer<ProfileSyncEngine> self(this);
    const std::shared_ptr<ContactRepository> contacts = m_contacts;
    QString id;
    std::exception_ptr failure;
    try {
        id = co_await contacts->create(std::move(draft));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            co_await afterFailedWrite(failure);
        }
        std::rethrow_exception(failure);
    }
    if (!self) {
        co_return id;
    }
    ++m_contactWrites;
    if (!record.isEmpty()) {
        m_store->upsert(std::move(record), id);
    }
    co_await refresh();
    if (self) {
        bumpDataVersion();
    }
    co_return id;
}

QCoro::Task<void> ProfileSyncEngine::updateContact(QString id, ContactDraft draft)
{
    QPointer<ProfileSyncEngine> self(this);
    const std::shared_ptr<ContactRepository> contacts = m_contacts;
    std::exception_ptr failure;
    try {
        co_await contacts->update(id, std::move(draft));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            co_await afterFailedWrite(failure);
        }
        std::rethrow_exception(failure);
    }
    if (!self) {
        co_return;
    }
    ++m_contactWrites;
    co_await refresh();
    if (self) {
        bumpDataVersion();
    }
}

QCoro::Task<void> ProfileSyncEngine::deleteContact(QString id)
{
    QPointer<ProfileSyncEngine> self(this);
    const std::shared_ptr<ContactRepository> contacts = m_contacts;
    const std::shared_ptr<PhotoStore> photos = m_photos;
    std::exception_ptr failure;
    try {
        co_await contacts->deleteContact(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            co_await afterFailedWrite(failure);
        }
        std::rethrow_exception(failure);
    }
    if (!self) {
        co_return;
    }
    ++m_contactWrites;
    {
        // Taken so that an edit in flight cannot put the record back after it was removed.
        const FifoLock::Guard guard = co_await m_recordLock.acquire();
        if (!self) {
            co_return;
        }
        m_store->remove(id);
    }
    try {
        co_await photos->remove(id);
    } catch (...) {
        // The contact is gone; a photo file left behind is pruned with the other orphans.
    }
    if (!self) {
        co_return;
    }
    m_profiles.removeIf([&id](const Profile &profile) { return profile.person->id == id; });
    m_positions = positionsOf(m_profiles);
    ++m_listRevision;
    m_lastJoin.reset(); // the last fetch still lists the deleted contact
    Q_EMIT profilesChanged();
    bumpDataVersion();
}
