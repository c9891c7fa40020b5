#pragma once

#include "PalloCore/Contacts/ContactRepository.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <chrono>
#include <memory>
#include <optional>

// An address book kept in memory: the stand-in for the system one in the in-memory environments
// and in tests. Its fields may be read and written from any thread (one mutex guards them; each
// access is its own critical section); a delayed fetch waits on a timer of the calling thread.
// create, update and deleteContact do not emit contactsChanged(); notifyChange() does.
class InMemoryContactRepository : public ContactRepository {
    Q_OBJECT

public:
    // `fetchDelay`: when set, every fetch waits this long before it answers.
    explicit InMemoryContactRepository(QList<Person> people = {},
                                       ContactsAuthorization status = ContactsAuthorization::authorized,
                                       QHash<QString, QByteArray> images = {},
                                       std::optional<std::chrono::milliseconds> fetchDelay = std::nullopt,
                                       std::chrono::milliseconds callTimeout = defaultCallTimeout,
                                       QObject *parent = nullptr);

    QList<Person> people() const;
    void setPeople(QList<Person> people);
    ContactsAuthorization status() const;
    void setStatus(ContactsAuthorization status);
    std::optional<std::chrono::milliseconds> fetchDelay() const;
    void setFetchDelay(std::optional<std::chrono::milliseconds> delay);
    QHash<QString, QByteArray> images() const;
    void setImages(QHash<QString, QByteArray> images);
    // When set, a fetch hands over the people in pages of this size, waiting the fetch delay
    // before each page; else all at once after one delay.
    std::optional<qsizetype> pageSize() const;
    void setPageSize(std::optional<qsizetype> size);
    // Fetches started so far (counted before anything can fail).
    int fetchCount() const;

    // Emits contactsChanged() once.
    void notifyChange();

    ContactsAuthorization authorizationStatus() const override;
    // Promotes `notDetermined` to `authorized`; returns the state afterwards.
    [[nodiscard]] QCoro::Task<ContactsAuthorization> requestAccess() override;

    struct State;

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
    // Shared with fetches in flight, which may outlive the repository.
    const std::shared_ptr<State> m_state;
};
