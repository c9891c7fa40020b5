/*
 * Stands in for an address book that is created later and forwards calls to it. The fetch, image,
 * create, update and delete calls first await target(), which suspends on m_target until attach()
 * or fail() settles it, then run the same operation on the real repository. authorizationStatus()
 * answers at once from whichever state m_target is in, and change signals of the attached
 * repository are re-emitted as this object's own.
 */
#include "PalloCore/Contacts/DeferredContactRepository.h"

#include "PalloCore/Common/PalloError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeferredContacts, "com.corvane.Pallo.contacts")

DeferredContactRepository::DeferredContactRepository(std::chrono::milliseconds callTimeout, QObject *parent)
    : ContactRepository(callTimeout, parent), m_target(QStringLiteral("The address book was closed."))
{
}

DeferredContactRepository::~DeferredContactRepository() = default;

// Waiting calls do not run inside attach(): the lock in m_target resumes them through the event
// loop, after this method has returned.
void DeferredContactRepository::attach(std::shared_ptr<ContactRepository> target)
{
    // Connected first because the next statement moves `target` away, which would leave
    // target.get() null here.
    connect(target.get(), &ContactRepository::contactsChanged, this, &ContactRepository::contactsChanged);
    m_target.attach(std::move(target));
}

void DeferredContactRepository::fail(const QString &reason)
{
    qCWarning(lcDeferredContacts, "The address book cannot be reached: %s", qUtf8Printable(reason));
    // Recorded before the signal, so a slot that reads authorizationStatus() in response already
    // sees `denied`.
    m_target.fail(reason);
    Q_EMIT contactsChanged(); // the state is `denied` now
}

ContactsAuthorization DeferredContactRepository::authorizationStatus() const
{
    if (const std::shared_ptr<ContactRepository> &target = m_target.target()) {
        return target->authorizationStatus();
    }
    // Tests whether a failure is present, not its text, so an empty reason still counts as denied.
    return m_target.failure() ? ContactsAuthorization::denied : ContactsAuthorization::authorized;
}

QCoro::Task<std::shared_ptr<ContactRepository>> DeferredContactRepository::target()
{
    std::shared_ptr<ContactRepository> target = co_await m_target.wait();
    // Null means fail() was called. If this object is destroyed during the wait, the co_await
    // above throws LockAbandonedError instead, with the message given to m_target in the
    // constructor.
    if (!target) {
        throw PalloError::contactsDenied();
    }
    co_return target;
}

QCoro::Task<ContactsAuthorization> DeferredContactRepository::requestAccess()
{
    // Awaits m_target directly rather than target(), because a failed address book is an ordinary
    // answer here, `denied`, and not an exception.
    const std::shared_ptr<ContactRepository> target = co_await m_target.wait();
    if (!target) {
        co_return ContactsAuthorization::denied;
    }
    co_return co_await target->requestAccess();
}

// Each call is the target's own, under this repository's limit and cancellation.

QCoro::Task<QList<Person>> DeferredContactRepository::doFetchPeople(std::shared_ptr<CallCancellation> call,
                                                                     PageHandler pages)
{
    // The local shared_ptr keeps the real repository alive until its call ends. No member of this
    // object is read after the wait.
    const std::shared_ptr<ContactRepository> repository = co_await target();
    co_return co_await repository->doFetchPeople(std::move(call), std::move(pages));
}

QCoro::Task<std::optional<QByteArray>> DeferredContactRepository::doImageData(QString id,
                                                                            std::shared_ptr<CallCancellation> call)
{
    const std::shared_ptr<ContactRepository> repository = co_await target();
    co_return co_await repository->doImageData(std::move(id), std::move(call));
}

QCoro::Task<QString> DeferredContactRepository::doCreate(ContactDraft draft, std::shared_ptr<CallCancellation> call)
{
    // `draft` is a by-value parameter, so it lives in the coroutine frame through the wait and can
    // be moved on afterwards.
    const std::shared_ptr<ContactRepository> repository = co_await target();
    co_return co_await repository->doCreate(std::move(draft), std::move(call));
}

QCoro::Task<void> DeferredContactRepository::doUpdate(QString id, ContactDraft draft,
                                                      std::shared_ptr<CallCancellation> call)
{
    const std::shared_ptr<ContactRepository> repository = co_await target();
    co_await repository->doUpdate(std::move(id), std::move(draft), std::move(call));
}

QCoro::Task<void> DeferredContactRepository::doDeleteContact(QString id, std::shared_ptr<CallCancellation> call)
{
    const std::shared_ptr<ContactRepository> repository = co_await target();
    co_await repository->doDeleteContact(std::move(id), std::move(call));
}
