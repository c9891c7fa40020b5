/*
 * Puts a time limit and a way to cancel around each address-book call. A data call registers a
 * CallCancellation with beginCall(), hands it to the matching do… function and wraps the resulting
 * task in withTimeLimit(). The limit and the repository's destructor both end in cancel(), which
 * runs the actions the work registered. The list of calls and each call's state have their own
 * mutex, and actions run with neither held.
 */
#include "PalloCore/Contacts/ContactRepository.h"

#include "PalloCore/Contacts/TimeLimit.h"

#include <QMutexLocker>
#include <QPointer>

#include <algorithm>

ContactDraft::ContactDraft(const Person &person)
    : givenName(person.givenName), familyName(person.familyName), nickname(person.nickname),
      organization(person.organization.value_or(QString())), jobTitle(person.jobTitle.value_or(QString())),
      email(person.primaryEmail().value_or(QString())), phone(person.primaryPhone().value_or(QString())),
      birthday(person.birthday)
{
}

bool CallCancellation::isCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_cancelled;
}

void CallCancellation::onCancel(std::function<void()> action)
{
    {
        // The check and the push share one lock, so an action cannot slip in after cancel() has
        // taken the list and never run.
        QMutexLocker locker(&m_mutex);
        if (!m_cancelled) {
            m_actions.push_back(std::move(action));
            return;
        }
    }
    // Runs unlocked: an action that asks isCancelled() would otherwise deadlock on this
    // non-recursive mutex.
    action();
}

void CallCancellation::cancel()
{
    std::vector<std::function<void()>> actions;
    {
        QMutexLocker locker(&m_mutex);
        if (m_cancelled) {
            return;
        }
        m_cancelled = true;
        // Taking the list out lets the actions run after the lock is released; the flag set above
        // keeps a second cancel() from running them again.
        actions.swap(m_actions);
    }
    for (const auto &action : actions) {
        action();
    }
}

namespace {

// Cancels the call's work at the limit; a write that ends late announces a possible change.
TimeLimitHooks limitHooks(const std::shared_ptr<CallCancellation> &call,
                          QPointer<ContactRepository> repository)
{
    TimeLimitHooks hooks;
    hooks.onLimit = [call] { call->cancel(); };
    // Reads pass null and get no late-end hook, since they change nothing.
    if (repository) {
        hooks.onLateEnd = [repository] {
            // Checked again when the hook runs, because a late write can outlive the repository;
            // QPointer is null by then.
            if (repository) {
                Q_EMIT repository->contactsChanged();
            }
        };
    }
    return hooks;
}

} // namespace

ContactRepository::ContactRepository(std::chrono::milliseconds callTimeout, QObject *parent)
    : QObject(parent), m_callTimeout(callTimeout)
{
}

ContactRepository::~ContactRepository()
{
    std::vector<std::weak_ptr<CallCancellation>> calls;
    {
        QMutexLocker locker(&m_callsMutex);
        // Emptied under the lock but cancelled after it, so no action runs while m_callsMutex is
        // held.
        calls.swap(m_calls);
    }
    for (const auto &weak : calls) {
        if (const auto call = weak.lock()) {
            call->cancel();
        }
    }
}

std::shared_ptr<CallCancellation> ContactRepository::beginCall()
{
    auto call = std::make_shared<CallCancellation>();
    QMutexLocker locker(&m_callsMutex);
    // Drops the entries of finished calls, so the list does not grow with every call made.
    m_calls.erase(
        std::remove_if(m_calls.begin(), m_calls.end(), [](const auto &weak) { return weak.expired(); }),
        m_calls.end());
    // Held weakly: the work and its hooks keep the call alive, and the destructor skips those
    // already gone.
    m_calls.push_back(call);
    return call;
}

QCoro::Task<QList<Person>> ContactRepository::fetchPeople(PageHandler onPage)
{
    auto call = beginCall();
    auto renewal = std::make_shared<TimeLimitRenewal>();
    PageHandler pages = [call, renewal, onPage = std::move(onPage)](const PeoplePage &page) {
        // Work that overran may still deliver pages; they must neither renew the limit nor reach
        // the handler.
        if (call->isCancelled()) {
            return; // nobody waits for this fetch any more
        }
        renewal->renew();
        if (onPage) {
            onPage(page);
        }
    };
    // `call` is copied into both arguments, not moved, because their order of evaluation is
    // unspecified.
    return withTimeLimit(doFetchPeople(call, std::move(pages)), m_callTimeout, limitHooks(call, nullptr),
                         renewal);
}

QCoro::Task<std::optional<QByteArray>> ContactRepository::imageData(QString id)
{
    auto call = beginCall();
    return withTimeLimit(doImageData(std::move(id), call), m_callTimeout, limitHooks(call, nullptr));
}

QCoro::Task<QString> ContactRepository::create(ContactDraft draft)
{
    auto call = beginCall();
    // Passing `this` marks the call as a write, so a late end emits contactsChanged().
    return withTimeLimit(doCreate(std::move(draft), call), m_callTimeout, limitHooks(call, this));
}

QCoro::Task<void> ContactRepository::update(QString id, ContactDraft draft)
{
    auto call = beginCall();
    return withTimeLimit(doUpdate(std::move(id), std::move(draft), call), m_callTimeout,
                         limitHooks(call, this));
}

QCoro::Task<void> ContactRepository::deleteContact(QString id)
{
    auto call = beginCall();
    return withTimeLimit(doDeleteContact(std::move(id), call), m_callTimeout, limitHooks(call, this));
}
