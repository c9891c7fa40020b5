/*
 * Keeps contacts, images, authorization and fetch settings in one mutex-guarded State and serves
 * the repository calls from it. Fetches run in the free coroutine fetchFrom(), which shares
 * ownership of the State and may suspend for delays; the other operations finish under the lock
 * without suspending. Creating and updating both go through applyDraft(), which treats blank
 * fields differently by kind. Cancellation arguments are ignored here.
 */
#include "PalloCore/Contacts/InMemoryContactRepository.h"

#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"

#include <QCoro/QCoroTimer>
#include <QMutexLocker>
#include <QUuid>

struct InMemoryContactRepository::State {
    // Not recursive, and not held across a co_await or a page handler call; holding it there could
    // block the thread on itself.
    mutable QMutex mutex;
    QList<Person> people;
    ContactsAuthorization status = ContactsAuthorization::authorized;
    std::optional<std::chrono::milliseconds> fetchDelay;
    std::optional<qsizetype> pageSize;
    // Keyed by contact id.
    QHash<QString, QByteArray> images;
    int fetchCount = 0;
};

namespace {

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Replaces the value of the first entry (its label stays) or adds the only entry with `label`;
// an empty value leaves the list alone.
void writeFirstValue(QList<LabeledValue> &values, const QString &value, const QString &label)
{
    // With phones home "1" and work "2", the value "3" gives home "3" and work "2"; an empty list
    // becomes a single entry "3" under `label`.
    if (value.isEmpty()) {
        return;
    }
    if (values.isEmpty()) {
        values.append(LabeledValue{label, value});
    } else {
        values.first().value = value;
    }
}

// A blank organization or job title clears the stored one, and blank names overwrite too, whereas
// a blank email or phone leaves the existing entries as they are.
void applyDraft(const ContactDraft &draft, Person &person)
{
    person.givenName = Text::trimmed(draft.givenName);
    person.familyName = Text::trimmed(draft.familyName);
    person.nickname = Text::trimmed(draft.nickname);
    person.organization = nonEmpty(Text::trimmed(draft.organization));
    person.jobTitle = nonEmpty(Text::trimmed(draft.jobTitle));
    writeFirstValue(person.emails, Text::trimmed(draft.email), QStringLiteral("work"));
    writeFirstValue(person.phones, Text::trimmed(draft.phone), QStringLiteral("mobile"));
    // Clearing wins over a birthday in the same draft; with neither, the stored birthday stays.
    if (draft.clearBirthday) {
        person.birthday.reset();
    } else if (draft.birthday) {
        person.birthday = draft.birthday;
    }
}

// Waits `delay` when there is one. Precise: a coarse timer may end the delay early.
QCoro::Task<void> wait(std::optional<std::chrono::milliseconds> delay)
{
    // A delay of zero still passes through the event loop, while no delay continues without
    // suspending. The timer lives in the coroutine frame, so it lasts as long as the wait.
    if (delay) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(*delay);
        co_await timer;
    }
}

// `notDetermined` passes, so a fetch works even before requestAccess() was called.
void requireAccess(ContactsAuthorization status)
{
    switch (status) {
    case ContactsAuthorization::denied:
        throw PalloError::contactsDenied();
    case ContactsAuthorization::restricted:
        throw PalloError::contactsRestricted();
    case ContactsAuthorization::notDetermined:
    case ContactsAuthorization::authorized:
    case ContactsAuthorization::limited:
        break;
    }
}

// The fetch itself; holds the state, never the repository, across its delays. In pages, the
// people are those held when the first page is read.
QCoro::Task<QList<Person>> fetchFrom(std::shared_ptr<InMemoryContactRepository::State> state, PageHandler pages)
{
    std::optional<std::chrono::milliseconds> delay;
    std::optional<qsizetype> pageSize;
    {
        // Delay and page size are read once, so changing them affects later fetches, not this one.
        // The block ends the lock before the wait.
        QMutexLocker locker(&state->mutex);
        ++state->fetchCount;
        delay = state->fetchDelay;
        pageSize = state->pageSize;
    }
    co_await wait(delay);
    QList<Person> people;
    {
        QMutexLocker locker(&state->mutex);
        // Status and people are read after the delay, so a change made during it counts: access
        // denied meanwhile makes this fetch throw.
        requireAccess(state->status);
        people = state->people;
    }
    // A page size below 1 would keep the loop below from advancing, so it means no paging. The
    // handler is not called then, and the people arrive only as the result.
    if (!pageSize || *pageSize < 1) {
        co_return people;
    }
    // Five people in pages of 2 start at 0, 2 and 4 and report 2, 4 and 5 of 5, since mid()
    // shortens the last page. An empty list hands over no page.
    for (qsizetype first = 0; first < people.size(); first += *pageSize) {
        if (first > 0) {
            // The first page has already had its delay above. Access is checked again for each
            // later page, so a fetch can throw after some pages were delivered.
            co_await wait(delay);
            QMutexLocker locker(&state->mutex);
            requireAccess(state->status);
        }
        const QList<Person> page = people.mid(first, *pageSize);
        // Called with the mutex free, so the handler may call back into the repository.
        pages(PeoplePage{page, first + page.size(), people.size()});
    }
    co_return people;
}

} // namespace

InMemoryContactRepository::InMemoryContactRepository(QList<Person> people, ContactsAuthorization status,
                                                     QHash<QString, QByteArray> images,
                                                     std::optional<std::chrono::milliseconds> fetchDelay,
                                                     std::chrono::milliseconds callTimeout, QObject *parent)
    : ContactRepository(callTimeout, parent), m_state(std::make_shared<State>())
{
    // No lock is needed, as nothing else can reach the new State yet.
    m_state->people = std::move(people);
    m_state->status = status;
    m_state->images = std::move(images);
    m_state->fetchDelay = fetchDelay;
}

QList<Person> InMemoryContactRepository::people() const
{
    // The return value is copied before the locker is destroyed, so the copy is made under the
    // lock. The other getters rely on this too.
    QMutexLocker locker(&m_state->mutex);
    return m_state->people;
}

// Emits nothing; call notifyChange() afterwards when listeners should hear of the new people.
void InMemoryContactRepository::setPeople(QList<Person> people)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->people = std::move(people);
}

ContactsAuthorization InMemoryContactRepository::status() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->status;
}

void InMemoryContactRepository::setStatus(ContactsAuthorization status)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->status = status;
}

std::optional<std::chrono::milliseconds> InMemoryContactRepository::fetchDelay() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->fetchDelay;
}

void InMemoryContactRepository::setFetchDelay(std::optional<std::chrono::milliseconds> delay)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->fetchDelay = delay;
}

QHash<QString, QByteArray> InMemoryContactRepository::images() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->images;
}

void InMemoryContactRepository::setImages(QHash<QString, QByteArray> images)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->images = std::move(images);
}

std::optional<qsizetype> InMemoryContactRepository::pageSize() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->pageSize;
}

void InMemoryContactRepository::setPageSize(std::optional<qsizetype> size)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->pageSize = size;
}

int InMemoryContactRepository::fetchCount() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->fetchCount;
}

// Emits without holding the mutex, so directly connected slots can read or change the repository.
void InMemoryContactRepository::notifyChange() { Q_EMIT contactsChanged(); }

ContactsAuthorization InMemoryContactRepository::authorizationStatus() const { return status(); }

QCoro::Task<ContactsAuthorization> InMemoryContactRepository::requestAccess()
{
    QMutexLocker locker(&m_state->mutex);
    // Other states, `denied` and `limited` among them, come back unchanged.
    if (m_state->status == ContactsAuthorization::notDetermined) {
        m_state->status = ContactsAuthorization::authorized;
    }
    const ContactsAuthorization result = m_state->status;
    co_return result;
}

QCoro::Task<QList<Person>> InMemoryContactRepository::doFetchPeople(std::shared_ptr<CallCancellation>,
                                                                     PageHandler pages)
{
    // A plain function, not a coroutine: it copies the shared State pointer during the call, so
    // the running fetch does not depend on `this`.
    return fetchFrom(m_state, std::move(pages));
}

QCoro::Task<std::optional<QByteArray>>
InMemoryContactRepository::doImageData(QString id, std::shared_ptr<CallCancellation>)
{
    QMutexLocker locker(&m_state->mutex);
    const auto it = m_state->images.constFind(id);
    std::optional<QByteArray> result;
    // An unknown id yields nullopt, which differs from a stored but empty image.
    if (it != m_state->images.cend()) {
        result = *it;
    }
    co_return result;
}

QCoro::Task<QString> InMemoryContactRepository::doCreate(ContactDraft draft,
                                                         std::shared_ptr<CallCancellation>)
{
    Person person;
    person.id = Text::uuidText(QUuid::createUuid()) + QStringLiteral(":ABPerson");
    applyDraft(draft, person);
    // A new contact takes the draft's birthday even when the draft also asks to clear it.
    person.birthday = draft.birthday;
    // Copied now because `person` is moved into the list below.
    const QString id = person.id;
    {
        QMutexLocker locker(&m_state->mutex);
        m_state->people.append(std::move(person));
    }
    co_return id;
}

QCoro::Task<void> InMemoryContactRepository::doUpdate(QString id, ContactDraft draft,
                                                      std::shared_ptr<CallCancellation>)
{
    QMutexLocker locker(&m_state->mutex);
    // The non-const begin() detaches the list from copies that running fetches or callers hold, so
    // they keep the old values. Nothing suspends between the search and the edit, so the iterator
    // stays valid under the lock.
    const auto it = std::find_if(m_state->people.begin(), m_state->people.end(),
                                 [&id](const Person &person) { return person.id == id; });
    if (it == m_state->people.end()) {
        // The exception is stored in the task and rethrown to whoever awaits it; unwinding unlocks
        // the mutex.
        throw PalloError::notFound(id);
    }
    applyDraft(draft, *it);
    co_return;
}

QCoro::Task<void> InMemoryContactRepository::doDeleteContact(QString id, std::shared_ptr<CallCancellation>)
{
    QMutexLocker locker(&m_state->mutex);
    const auto it = std::find_if(m_state->people.cbegin(), m_state->people.cend(),
                                 [&id](const Person &person) { return person.id == id; });
    if (it == m_state->people.cend()) {
        throw PalloError::notFound(id);
    }
    // Removes the first match alone. Copies of the list taken earlier still contain the contact.
    m_state->people.erase(it);
    co_return;
}
