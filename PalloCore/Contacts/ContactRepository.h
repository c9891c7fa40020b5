#pragma once

#include "PalloCore/Records/DateComponents.h"
#include "PalloCore/Records/Person.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The user's answer to the address-book permission request. `limited` counts as `authorized`;
// `denied` also stands for every state the system does not know.
enum class ContactsAuthorization { notDetermined, authorized, limited, denied, restricted };

// What a user may edit about a contact; written into a contact by ContactRepository::create and
// update. Texts are trimmed when written; an empty email or phone leaves the contact's addresses
// or numbers as they are; `clearBirthday` removes the birthday whatever `birthday` holds.
struct ContactDraft {
    QString givenName;
    QString familyName;
    QString nickname;
    QString organization;
    QString jobTitle;
    QString email;
    QString phone;
    std::optional<DateComponents> birthday;
    bool clearBirthday = false;

    ContactDraft() = default;
    // The draft with which `person` is edited: its names, organization and job title (empty when
    // it has none), primary email and phone (empty when none) and birthday.
    explicit ContactDraft(const Person &person);

    friend bool operator==(const ContactDraft &, const ContactDraft &) = default;
};

// Tells the work of one time-limited call that nobody waits for it any more: its limit passed,
// or the repository is being destroyed. The work may stop early (cancel its I/O); whatever it
// ends with afterwards is dropped. Thread-safe.
class CallCancellation {
public:
    bool isCancelled() const;
    // Runs `action` once the call is cancelled: at once when it already is, else on the thread
    // that cancels it. The action must not touch the repository (it may be mid-destruction).
    void onCancel(std::function<void()> action);
    void cancel();

private:
    mutable QMutex m_mutex;
    bool m_cancelled = false;
    std::vector<std::function<void()>> m_actions;
};

// A part of the address book handed over while a fetch reads it.
struct PeoplePage {
    // People that no earlier page of the same fetch held.
    QList<Person> people;
    // Contacts read so far by this fetch, this page's included, and how many it will read in all
    // (-1 while unknown).
    qsizetype loaded = 0;
    qsizetype total = -1;
};

// Hears the pages of a fetch, on the awaiting thread, in the order they are read.
using PageHandler = std::function<void(const PeoplePage &)>;

// The gateway to the user's address book. Main-thread QObject; the engine holds one through this
// interface and never asks which implementation it is.
//
// The five data calls (fetchPeople, imageData, create, update, deleteContact) are time-limited
// here, for every implementation: each ends within callTimeout() with its result, its failure or
// PalloError::timedOut(). Work that overruns is left to finish unobserved (its CallCancellation
// is cancelled, its result dropped); when it was a write, contactsChanged() is emitted once it
// ends, because it may have changed the address book after all. Nothing is retried. Await the
// data calls on a thread with an event loop (the main thread): the limit is a timer there.
//
// A fetch may read a large address book in pages: each page it hands over starts its limit
// again, so a slow book is slow, never empty; the limit passes only when no page came within it.
//
// Implementations override the do… functions. Their work may outlive its call and the
// repository itself: after a suspension it must not touch the repository unless it made sure it
// still exists.
class ContactRepository : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultCallTimeout{10000};

    explicit ContactRepository(std::chrono::milliseconds callTimeout = defaultCallTimeout,
                               QObject *parent = nullptr);
    // Cancels the calls still in flight.
    ~ContactRepository() override;

    std::chrono::milliseconds callTimeout() const { return m_callTimeout; }

    // The current state, read afresh; returns at once, never fails.
    virtual ContactsAuthorization authorizationStatus() const = 0;
    // Asks for access (no time limit: the user may take their time) and returns the state read
    // afterwards. Never fails.
    [[nodiscard]] virtual QCoro::Task<ContactsAuthorization> requestAccess() = 0;

    // Every contact the repository can see, each once, in the implementation's order. Fails with
    // contactsDenied when the state is `denied`, contactsRestricted when `restricted`. When the
    // implementation reads in pages, `onPage` hears each one before the answer, which holds them
    // all; none is heard once the call ended.
    [[nodiscard]] QCoro::Task<QList<Person>> fetchPeople(PageHandler onPage = {});
    // The full-size picture of the contact, or nothing when it has none.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> imageData(QString id);
    // Writes `draft` into a new contact; returns the id later fetches report it under.
    [[nodiscard]] QCoro::Task<QString> create(ContactDraft draft);
    // Writes `draft` into the contact `id`; what a draft does not hold stays. notFound(id) when
    // no contact has that id.
    [[nodiscard]] QCoro::Task<void> update(QString id, ContactDraft draft);
    // Deletes the contact `id`; notFound(id) when no contact has that id.
    [[nodiscard]] QCoro::Task<void> deleteContact(QString id);

Q_SIGNALS:
    // The address book may have changed. Carries nothing; every connected receiver gets each
    // emission.
    void contactsChanged();

protected:
    // Hands each page read to `pages` (any time before it returns, main thread); an
    // implementation that reads everything at once may call it never.
    [[nodiscard]] virtual QCoro::Task<QList<Person>>
    doFetchPeople(std::shared_ptr<CallCancellation> call, PageHandler pages) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>>
    doImageData(QString id, std::shared_ptr<CallCancellation> call) = 0;
    [[nodiscard]] virtual QCoro::Task<QString> doCreate(ContactDraft draft,
                                                        std::shared_ptr<CallCancellation> call) = 0;
    [[nodiscard]] virtual QCoro::Task<void> doUpdate(QString id, ContactDraft draft,
                                                     std::shared_ptr<CallCancellation> call) = 0;
    [[nodiscard]] virtual QCoro::Task<void> doDeleteContact(QString id,
                                                            std::shared_ptr<CallCancellation> call) = 0;

private:
    // Hands its calls to another repository's do… functions, under its own limit.
    friend class DeferredContactRepository;

    std::shared_ptr<CallCancellation> beginCall();

    const std::chrono::milliseconds m_callTimeout;
    QMutex m_callsMutex;
    std::vector<std::weak_ptr<CallCancellation>> m_calls;
};
