#pragma once

#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloCore/Contacts/DeferredTarget.h"

#include <QString>

#include <memory>

// The address book of a repository made later: the live environment's, whose libraries are
// loaded only after the panel's first paint. Calls made before attach() wait for the repository
// (within each call's own limit, which counts the wait) and then are its calls, in their order;
// after fail() they fail with contactsDenied, as an unreachable address book does. Its changes
// are this one's. Main thread.
class DeferredContactRepository : public ContactRepository {
    Q_OBJECT

public:
    explicit DeferredContactRepository(std::chrono::milliseconds callTimeout = defaultCallTimeout,
                                       QObject *parent = nullptr);
    ~DeferredContactRepository() override;

    // The repository every call goes to from now on. Once.
    void attach(std::shared_ptr<ContactRepository> target);
    // The repository cannot be made (`reason` is logged). Once.
    void fail(const QString &reason);

    // `authorized` while waiting (nothing is known to be wrong yet), `denied` after fail(), else
    // the repository's.
    ContactsAuthorization authorizationStatus() const override;
    [[nodiscard]] QCoro::Task<ContactsAuthorization> requestAccess() override;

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
    // The repository once attached; contactsDenied once failed.
    [[nodiscard]] QCoro::Task<std::shared_ptr<ContactRepository>> target();

    DeferredTarget<ContactRepository> m_target;
};
