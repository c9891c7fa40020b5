#pragma once

#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloPlatform/Contacts/ContactPhotos.h"

#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

// The system address book: every enabled address book of Evolution Data Server (GNOME Contacts,
// Evolution; local, Google, CardDAV, Exchange). A person's id is "<address book uid>:<contact
// uid>"; a contact kept in two books is two people. New contacts go to the default address book.
//
// Main thread only: EDS objects live there and only their async calls are used, each with a
// GCancellable that the call's time limit and the repository's destruction cancel. Cards are
// mapped to people, and photos decoded and scaled, on the repository's own worker thread.
//
// There is no permission to ask for: the state is `authorized`, or `denied` after the last
// attempt to reach the source registry failed or found no enabled address book (calls then fail
// with contactsDenied; each one tries again, and contactsChanged() announces the return). The
// constructor starts connecting. A fetch fails when any enabled address book fails, or when none
// is enabled, so that nobody's data ever looks deleted.
//
// Changes: one client view per address book and the registry's source signals (added, removed,
// enabled, disabled) emit contactsChanged(), a burst within `changeCoalescing` as one emission.
// A view that cannot be opened is tried again after `watchRetry`, then after waits doubling up to
// `maxWatchRetry`, and at once by the next fetch.
//
// Fetches read only what changed: while a book's view is live, the book's people are kept after
// each read, and the next fetch reads again only the cards the view (or a write of ours) reported
// since, all of them past a couple of hundred; none at all when nothing was reported. When no
// book changed, a fetch answers with the very list it gave last time (QList::isSharedWith). A
// fetch that finds a book's view still opening waits for it (within the call limit), so that even
// the first read is kept.
//
// A whole book is read in pages (defaultPageSize cards), each handed over as it comes; the call's
// limit applies to each page.
class EdsContactRepository : public ContactRepository {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultChangeCoalescing{100};
    static constexpr std::chrono::milliseconds defaultWatchRetry{2000};
    static constexpr std::chrono::milliseconds maxWatchRetry{300000};
    static constexpr int defaultPageSize = 1000;

    explicit EdsContactRepository(std::chrono::milliseconds callTimeout = defaultCallTimeout,
                                  std::chrono::milliseconds changeCoalescing = defaultChangeCoalescing,
                                  ContactPhotoLimits photoLimits = {},
                                  std::chrono::milliseconds watchRetry = defaultWatchRetry,
                                  QObject *parent = nullptr);
    // Cancels the calls in flight; they end on their own, touching nothing of the repository.
    ~EdsContactRepository() override;

    ContactsAuthorization authorizationStatus() const override;
    // Connects to the source registry when it is not connected and returns the state afterwards;
    // never prompts.
    [[nodiscard]] QCoro::Task<ContactsAuthorization> requestAccess() override;

    // Reads whole books in pages of `pageSize` cards and waits `pageDelay` before each page (a
    // slowed book, for tests and benchmarks).
    void setPaging(int pageSize, std::chrono::milliseconds pageDelay = std::chrono::milliseconds::zero());

    // The address books whose change view is live: a change made to them from now on is reported.
    QStringList watchedAddressBooks() const;

    struct State;

Q_SIGNALS:
    void watchedAddressBooksChanged();

protected:
    [[nodiscard]] QCoro::Task<QList<Person>> doFetchPeople(std::shared_ptr<CallCancellation> call,
                                                           PageHandler pages) override;
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>>
    doImageData(QString id, std::shared_ptr<CallCancellation> call) override;
    [[nodiscard]] QCoro::Task<QString> doCreate(ContactDraft draft,
                                                std::shared_ptr<CallCancellation> call) override;
    [[nodiscard]] QCoro::Task<void> doUpdate(QString id, ContactDraft draft,
                                             std::shared_ptr<CallCancellation> call) override;
    [[nodiscard]] QCoro::Task<void> doDeleteContact(QString id,
                                                    std::shared_ptr<CallCancellation> call) override;

private:
    void noteChange();

    // Shared with the calls in flight, which may outlive the repository.
    const std::shared_ptr<State> m_state;
    QTimer m_changeTimer;
};
