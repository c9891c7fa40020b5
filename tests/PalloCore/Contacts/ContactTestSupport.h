#pragma once

// Doubles and helpers for the contacts tests: a gate that suspends coroutines until the test
// opens it, an address book whose calls can be held at such gates, outcome tracking for tasks
// nobody awaits, and a records-file writer that can block or fail.

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloCore/Records/PalloStore.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSaveFile>
#include <QSemaphore>

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

inline Person makePerson(const QString &id, const QString &given, const QString &family = {})
{
    Person person;
    person.id = id;
    person.givenName = given;
    person.familyName = family;
    return person;
}

// --- Tracking tasks that run on their own ------------------------------------------------------

struct Outcome {
    bool done = false;
    std::exception_ptr error;

    bool succeeded() const { return done && !error; }
    bool failed() const { return done && error; }
    QString message() const
    {
        if (!error) {
            return {};
        }
        try {
            std::rethrow_exception(error);
        } catch (...) {
            return currentExceptionMessage();
        }
    }
    template <typename E> bool failedWith() const
    {
        if (!error) {
            return false;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

namespace detail {
template <typename T> QCoro::Task<void> trackDriver(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Starts following `task`; the returned outcome is filled in when it ends.
template <typename T> std::shared_ptr<Outcome> track(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome>();
    auto driver = detail::trackDriver(std::move(task), outcome);
    Q_UNUSED(driver);
    return outcome;
}

// --- A gate ------------------------------------------------------------------------------------

// Coroutines that await wait() stay suspended until open(); open() resumes them inline, in order.
class Gate {
public:
    bool isOpen() const { return m_open; }
    qsizetype waiting() const { return qsizetype(m_waiters.size()); }

    void open()
    {
        m_open = true;
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (std::coroutine_handle<> waiter : waiters) {
            waiter.resume();
        }
    }

    struct Wait {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Wait wait() { return Wait{this}; }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// --- An address book whose calls can be held -------------------------------------------------

// Answers like a plain list of people. While a gate is set, fetches (or writes) wait at it; a
// fetch answers the people as they were when it was called. State is shared with calls in
// flight, which may outlive the repository. With a page size, a fetch hands over its people in
// pages of that size, the i-th page once pageGates[i] (when there is one) is open.
class GatedContactRepository : public ContactRepository {
public:
    struct State {
        QList<Person> people;
        ContactsAuthorization status = ContactsAuthorization::authorized;
        std::shared_ptr<Gate> fetchGate;
        std::shared_ptr<Gate> writeGate;
        std::shared_ptr<Gate> imageGate;
        qsizetype pageSize = 0;
        std::vector<std::shared_ptr<Gate>> pageGates;
        std::optional<QByteArray> image;
        bool imageFails = false;
        int fetchCount = 0;
        int fetchesEnded = 0;
        int imageCount = 0;
        int writeCount = 0;
        int writesEnded = 0;
        int nextId = 1;
    };

    explicit GatedContactRepository(QList<Person> people = {},
                                    std::chrono::milliseconds callTimeout = defaultCallTimeout)
        : ContactRepository(callTimeout), m_state(std::make_shared<State>())
    {
        m_state->people = std::move(people);
    }

    State &state() { return *m_state; }

    // Holds every later fetch (or write) at a new gate, returned; clearHolds() lets later calls
    // through (those already waiting stay until their gate opens).
    std::shared_ptr<Gate> holdFetches() { return m_state->fetchGate = std::make_shared<Gate>(); }
    std::shared_ptr<Gate> holdWrites() { return m_state->writeGate = std::make_shared<Gate>(); }
    std::shared_ptr<Gate> holdImages() { return m_state->imageGate = std::make_shared<Gate>(); }
    void clearHolds()
    {
        m_state->fetchGate.reset();
        m_state->writeGate.reset();
        m_state->imageGate.reset();
    }

    ContactsAuthorization authorizationStatus() const override { return m_state->status; }
    QCoro::Task<ContactsAuthorization> requestAccess() override
    {
        if (m_state->status == ContactsAuthorization::notDetermined) {
            m_state->status = ContactsAuthorization::authorized;
        }
        const ContactsAuthorization status = m_state->status;
        co_return status;
    }

    std::vector<std::shared_ptr<CallCancellation>> calls;

protected:
    QCoro::Task<QList<Person>> doFetchPeople(std::shared_ptr<CallCancellation> call, PageHandler pages) override
    {
        calls.push_back(call);
        return fetchFrom(m_state, std::move(pages));
    }
    QCoro::Task<std::optional<QByteArray>> doImageData(QString,
                                                       std::shared_ptr<CallCancellation> call) override
    {
        calls.push_back(call);
        return imageFrom(m_state);
    }
    QCoro::Task<QString> doCreate(ContactDraft draft, std::shared_ptr<CallCancellation> call) override
    {
        calls.push_back(call);
        return createIn(m_state, std::move(draft));
    }
    QCoro::Task<void> doUpdate(QString id, ContactDraft draft,
                               std::shared_ptr<CallCancellation> call) override
    {
        calls.push_back(call);
        return updateIn(m_state, std::move(id), std::move(draft));
    }
    QCoro::Task<void> doDeleteContact(QString id, std::shared_ptr<CallCancellation> call) override
    {
        calls.push_back(call);
        return removeFrom(m_state, std::move(id));
    }

private:
    static QCoro::Task<QList<Person>> fetchFrom(std::shared_ptr<State> state, PageHandler pages)
    {
        ++state->fetchCount;
        const QList<Person> snapshot = state->people;
        const ContactsAuthorization status = state->status;
        if (const std::shared_ptr<Gate> gate = state->fetchGate) {
            co_await gate->wait();
        }
        if (const qsizetype size = state->pageSize; size > 0 && status != ContactsAuthorization::denied &&
                                                    status != ContactsAuthorization::restricted) {
            const std::vector<std::shared_ptr<Gate>> gates = state->pageGates;
            for (qsizetype first = 0; first < snapshot.size(); first += size) {
                if (const std::size_t page = std::size_t(first / size); page < gates.size()) {
                    co_await gates[page]->wait();
                }
                const QList<Person> people = snapshot.mid(first, size);
                pages(PeoplePage{people, first + people.size(), snapshot.size()});
            }
        }
        ++state->fetchesEnded;
        if (status == ContactsAuthorization::denied) {
            throw PalloError::contactsDenied();
        }
        if (status == ContactsAuthorization::restricted) {
            throw PalloError::contactsRestricted();
        }
        co_return snapshot;
    }
    static QCoro::Task<std::optional<QByteArray>> imageFrom(std::shared_ptr<State> state)
    {
        ++state->imageCount;
        if (const std::shared_ptr<Gate> gate = state->imageGate) {
            co_await gate->wait();
        }
        if (state->imageFails) {
            throw PalloError::contactsDenied();
        }
        co_return std::optional<QByteArray>(state->image);
    }
    static QCoro::Task<QString> createIn(std::shared_ptr<State> state, ContactDraft draft)
    {
        ++state->writeCount;
        if (const std::shared_ptr<Gate> gate = state->writeGate) {
            co_await gate->wait();
        }
        ++state->writesEnded;
        const QString id = QStringLiteral("new-%1").arg(state->nextId++);
        state->people.append(makePerson(id, draft.givenName, draft.familyName));
        co_return id;
    }
    static QCoro::Task<void> updateIn(std::shared_ptr<State> state, QString id, ContactDraft draft)
    {
        ++state->writeCount;
        if (const std::shared_ptr<Gate> gate = state->writeGate) {
            co_await gate->wait();
        }
        ++state->writesEnded;
        for (Person &person : state->people) {
            if (person.id == id) {
                person.givenName = draft.givenName;
                person.familyName = draft.familyName;
                co_return;
            }
        }
        throw PalloError::notFound(id);
    }
    static QCoro::Task<void> removeFrom(std::shared_ptr<State> state, QString id)
    {
        ++state->writeCount;
        if (const std::shared_ptr<Gate> gate = state->writeGate) {
            co_await gate->wait();
        }
        ++state->writesEnded;
        if (state->people.removeIf([&id](const Person &person) { return person.id == id; }) == 0) {
            throw PalloError::notFound(id);
        }
    }

    const std::shared_ptr<State> m_state;
};

// --- A records-file writer that can block or fail ----------------------------------------------

// Writes like the real store (atomically), but a test can make the next writes wait until it
// lets them go, or fail. Runs on the store's worker thread.
struct ControlledWriter {
    std::shared_ptr<std::atomic<bool>> blocking = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<QSemaphore> permits = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> failuresLeft = std::make_shared<std::atomic<int>>(0);

    // Lets one blocked write go on.
    void letOneThrough() const { permits->release(); }

    StoreLoad::FileWriter writer() const
    {
        return [blocking = blocking, permits = permits, entered = entered,
                failuresLeft = failuresLeft](const QString &path, const QByteArray &bytes) {
            ++*entered;
            // Never waits forever: a test that forgot to let it go fails instead of hanging.
            if (blocking->load() && !permits->tryAcquire(1, 20000)) {
                throw StoreError(QStringLiteral("the test never let this write through"));
            }
            if (failuresLeft->load() > 0) {
                --*failuresLeft;
                throw StoreError(QStringLiteral("disk full"));
            }
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                throw StoreError(QStringLiteral("cannot write %1").arg(path));
            }
            return PrivateFiles::stamp(path);
        };
    }
};
