#pragma once

#include "PalloCore/Common/PositionsByID.h"
#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloCore/Contacts/FifoLock.h"
#include "PalloCore/Contacts/SyncState.h"
#include "PalloCore/Records/PalloRecord.h"
#include "PalloCore/Records/Profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PalloStore;
class PhotoStore;

// The one live list of people that every screen reads: each contact of the address book joined
// with the app's record of it, sorted by display name (then contact id). Main-thread QObject.
//
// The list is refreshed on the repository's change signals (a burst costs one extra pass), every
// poll interval after start(), and on demand; passes never overlap, and refresh() calls made
// during a pass add at most one more pass. A fetch may wait at most fetchTimeout for each page of
// the address book (for all of it when it comes at once): at the limit the pass reports
// "Contacts took too long to respond" and the fetch finishes unobserved.
//
// Until a fetch has succeeded, the people of each page are listed as the pages come, and the
// state is `loading` with how many were read of how many: a large address book is searchable in
// part long before the end. The list is joined and published again only once the people read
// have doubled since it last was (and never while such a join runs), so loading N people costs a
// few joins of N, not one per page. Once a fetch succeeded, later passes list nothing
// before their fetch ended: nobody ever looks deleted meanwhile.
//
// Record edits (updateRecord, mutateRecord, removeRecord and the record half of deleteContact) are
// serialised by one first-in-first-out lock, held only across the store's own bounded work. stop()
// and the destructor end every edit still waiting for it with LockAbandonedError. While the store
// cannot save (PalloStore::saveRefusal()), record edits fail with its StoreError and change nothing,
// so no edit shows as made that would be gone at the next start.
//
// Every operation may outlive the engine: whatever resumes after the engine is gone touches
// nothing of it.
class ProfileSyncEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Profile> profiles READ profiles NOTIFY profilesChanged)
    Q_PROPERTY(SyncState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QDateTime lastRefresh READ lastRefresh NOTIFY lastRefreshChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(qint64 publishCount READ publishCount NOTIFY publishCountChanged)
    Q_PROPERTY(qint64 dataVersion READ dataVersion NOTIFY dataVersionChanged)
    Q_PROPERTY(qint64 photoVersion READ photoVersion NOTIFY photoVersionChanged)
    Q_PROPERTY(ContactsAuthorization authorization READ authorization NOTIFY authorizationChanged)

public:
    static constexpr std::chrono::milliseconds defaultPollInterval{300000};
    static constexpr std::chrono::milliseconds defaultFetchTimeout{12000};

    // Reads the authorization once; starts nothing.
    ProfileSyncEngine(std::shared_ptr<ContactRepository> contacts, std::shared_ptr<PalloStore> store,
                      std::shared_ptr<PhotoStore> photos,
                      std::chrono::milliseconds pollInterval = defaultPollInterval,
                      std::chrono::milliseconds fetchTimeout = defaultFetchTimeout,
                      QObject *parent = nullptr);
    ~ProfileSyncEngine() override;

    QList<Profile> profiles() const { return m_profiles; }
    // Where each contact's first listed profile stands in profiles() (read it with
    // ProfileJoin::positionOf and that list). It follows the list and is shared with whoever holds
    // a copy, so a copy costs no more than the list's.
    PositionsByID profilePositions() const { return m_positions; }
    SyncState state() const { return m_state; }
    // End of the last pass whose fetch succeeded; invalid before the first.
    QDateTime lastRefresh() const { return m_lastRefresh; }
    // True once start() has finished its first refresh; never reset.
    bool hasLoaded() const { return m_hasLoaded; }
    // How many times a pass replaced the list.
    qint64 publishCount() const { return m_publishCount; }
    // Rises when a pass replaces the list and after every record or contact operation.
    qint64 dataVersion() const { return m_dataVersion; }
    // Rises after every photo change and after a contact's data is forgotten.
    qint64 photoVersion() const { return m_photoVersion; }
    ContactsAuthorization authorization() const { return m_authorization; }
    bool isRunning() const { return m_running; }

    ContactRepository *contacts() const { return m_contacts.get(); }
    PalloStore *store() const { return m_store.get(); }
    PhotoStore *photos() const { return m_photos.get(); }

    // --- Lifecycle and refresh ---------------------------------------------------------------

    // Loads the records file (a failure shows in `state`), runs the first refresh, sets hasLoaded
    // and begins to follow change signals and to poll. A running engine is stopped first.
    [[nodiscard]] QCoro::Task<void> start();
    // Stops following changes and polling, and ends every edit waiting for the record lock. The
    // list, state and hasLoaded stay; the engine may be started again.
    void stop();
    // One coalesced refresh: returns when the passes it started have ended, or at once when a
    // pass is already running (that pass then repeats once).
    [[nodiscard]] QCoro::Task<void> refresh();
    // Asks the repository for access, then re-reads the authorization and refreshes.
    [[nodiscard]] QCoro::Task<void> requestAccess();
    void refreshAuthorization();
    // Ids of stored records whose contact was not in the last successful fetch, in plain string
    // order; empty before start() has loaded or while no fetch has succeeded.
    QStringList orphanedRecordIDs() const;
    // The first listed profile of the contact `id`.
    std::optional<Profile> profile(const QString &id) const;

    // --- Records and contacts ----------------------------------------------------------------

    using RecordEdit = std::function<void(PalloRecord &)>;

    // Applies `edit` to the stored record of `id` (or to the empty record), stores it (debounced
    // write) and updates the listed profile in place. Under the record lock.
    [[nodiscard]] QCoro::Task<void> updateRecord(QString id, RecordEdit edit);
    // Applies `edit` inside the store, which writes at once, then updates the listed profile in
    // place. Fails with notFound(id) when `id` is not listed, and with the store's write failure
    // (the store keeps its previous record). Under the record lock.
    [[nodiscard]] QCoro::Task<void> mutateRecord(QString id, RecordEdit edit);
    // Replaces the circle id `from` by `to` in every stored record that holds it (the first of
    // repeated ids stays), or removes it when `to` is none; records of contacts that are not
    // listed are rewritten too. Records without `from` are not touched, so running it again
    // changes nothing. Stores with a debounced write, updates the listed profiles, and returns the
    // ids of the records changed. Under the record lock.
    [[nodiscard]] QCoro::Task<QStringList> replaceTagInRecords(QString from, std::optional<QString> to);
    // Forgets the app's data about a contact that stays in the address book: its record (under
    // the record lock) and photo override. Raises dataVersion and photoVersion.
    [[nodiscard]] QCoro::Task<void> removeRecord(QString id);
    // Creates the contact, stores `record` under its id unless it is empty, refreshes; returns the
    // new id. A repository failure changes nothing; after a timeout the list is refreshed.
    [[nodiscard]] QCoro::Task<QString> createContact(ContactDraft draft, PalloRecord record);
    // Writes `draft` into the contact and refreshes. After a timeout the list is refreshed.
    [[nodiscard]] QCoro::Task<void> updateContact(QString id, ContactDraft draft);
    // Deletes the contact, then its record (under the record lock) and photo override, and drops
    // it from the list without a refresh. A repository failure changes nothing; after a timeout
    // the list is refreshed.
    [[nodiscard]] QCoro::Task<void> deleteContact(QString id);

    // --- Photos ------------------------------------------------------------------------------

    // Stores `bytes` as the contact's photo, or records that the photo was removed when there
    // are none. Throws the photo store's failure; photoVersion rises only on success.
    [[nodiscard]] QCoro::Task<void> setPhoto(std::optional<QByteArray> bytes, QString id);
    // Deletes the override so that the address book's photo applies again.
    [[nodiscard]] QCoro::Task<void> removePhoto(QString id);
    // The full-size photo to show: the override, else the address book's full image (asked only
    // when the person has one), else the thumbnail; nothing after the user removed the photo.
    // Never fails.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> photoData(Person person);
    // The photo for lists: the override, else the thumbnail. Never asks the address book.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> thumbnailData(Person person);

    // The worker that joins and sorts each pass's list; tests hold it to edit during a join.
    QThreadPool &joiningPool() { return m_joining; }

Q_SIGNALS:
    void profilesChanged();
    void stateChanged();
    void lastRefreshChanged();
    void hasLoadedChanged();
    void publishCountChanged();
    void dataVersionChanged();
    void photoVersionChanged();
    void authorizationChanged();

private:
    [[nodiscard]] QCoro::Task<void> performRefresh();
    // The people read so far by a pass's fetch while no fetch has succeeded yet.
    struct PageLoad {
        // Each page as it came: taking one copies none of those before it (a list of all the
        // people, shared with a join in flight, would be copied whole on the next page).
        QList<QList<Person>> pages;
        qsizetype read = 0; // the people of `pages`
        qsizetype published = 0;
        bool joining = false;
        // The fetch ended: with its answer (listed whole from then on), or with a failure.
        bool ended = false;
        bool failed = false;
        quint64 contactWrites = 0;
    };
    void takePage(const std::shared_ptr<PageLoad> &load, const PeoplePage &page);
    // Lists the people read so far when they have grown enough since they last were.
    [[nodiscard]] QCoro::Task<void> publishPages(std::shared_ptr<PageLoad> load);
    // Replaces the listed profiles by `list` (sorted, with its positions), freeing the old ones
    // on the joining worker.
    void publish(QList<Profile> list, PositionsByID positions);
    // A pass that fetched: idle state, lastRefresh now.
    void finishPass();
    [[nodiscard]] QCoro::Task<void> pollOnce(quint64 runGeneration);
    void setState(const SyncState &state);
    void setHasLoaded(bool loaded);
    void bumpDataVersion();
    void bumpPhotoVersion();
    // Replaces the record of the first listed profile of `id`; false when none is listed.
    bool replaceListedRecord(const QString &id, SharedRecord record);
    // After a repository write failed: a timed-out write may still land, so show what the
    // address book holds. Rethrows `failure`.
    [[nodiscard]] QCoro::Task<void> afterFailedWrite(std::exception_ptr failure);

    const std::shared_ptr<ContactRepository> m_contacts;
    const std::shared_ptr<PalloStore> m_store;
    const std::shared_ptr<PhotoStore> m_photos;
    const std::chrono::milliseconds m_pollInterval;
    const std::chrono::milliseconds m_fetchTimeout;

    QList<Profile> m_profiles;
    PositionsByID m_positions; // of m_profiles, made with it (on the joining worker)
    SyncState m_state;
    QDateTime m_lastRefresh;
    bool m_hasLoaded = false;
    qint64 m_publishCount = 0;
    qint64 m_dataVersion = 0;
    qint64 m_photoVersion = 0;
    ContactsAuthorization m_authorization;

    bool m_isRefreshing = false;
    bool m_pendingRefresh = false;
    // The last fetch's people (shared with m_lastJoin's list while it is kept), whose ids tell
    // which records are orphaned.
    std::optional<QList<Person>> m_lastFetchedPeople;
    // What the listed profiles were last joined from: the fetched list (shared with the
    // repository's answer) and the store's revision. A fetch that answers with that same list
    // while the revision stands needs no join.
    struct LastJoin {
        QList<Person> people;
        quint64 storeRevision = 0;
    };
    std::optional<LastJoin> m_lastJoin;
    // Rises whenever m_profiles changes.
    quint64 m_listRevision = 0;
    QThreadPool m_joining;
    // Counts contact writes that ended (or timed out); a pass whose fetch overlapped one is
    // not published but repeated, so a deleted contact never comes back from a stale fetch.
    quint64 m_contactWrites = 0;

    // Bumped by start() and stop(): work of an earlier run does not restart the loops.
    quint64 m_runGeneration = 0;
    bool m_running = false;
    QMetaObject::Connection m_changesConnection;
    // Zero-delay timer: all change signals of one event-loop turn ask for one refresh.
    QTimer m_changeRefresh;
    QTimer m_pollTimer;

    FifoLock m_recordLock;
};
