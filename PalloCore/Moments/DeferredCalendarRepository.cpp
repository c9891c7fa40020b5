/*
 * Forwards each calendar call to a repository that is supplied later. A call first waits on
 * m_target, and a null result of that wait means there is no repository to ask. The reads and the
 * access request go through target(), which turns null into CalendarReadError; the permission and
 * own-address queries wait on m_target directly, because they answer with a default instead of
 * failing.
 */
#include "PalloCore/Moments/DeferredCalendarRepository.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeferredCalendar, "com.corvane.Pallo.moments")

DeferredCalendarRepository::DeferredCalendarRepository(QObject *parent)
    : CalendarRepository(parent), m_target(QStringLiteral("The calendars were closed."))
{
}

DeferredCalendarRepository::~DeferredCalendarRepository() = default;

void DeferredCalendarRepository::attach(std::shared_ptr<CalendarRepository> target)
{
    // Connected first, because the move below empties `target`, and so that changes are already
    // passed on when m_target receives the repository.
    connect(target.get(), &CalendarRepository::calendarsChanged, this, &CalendarRepository::calendarsChanged);
    m_target.attach(std::move(target));
}

void DeferredCalendarRepository::fail(const QString &reason)
{
    qCWarning(lcDeferredCalendar, "The calendars cannot be reached: %s", qUtf8Printable(reason));
    m_target.fail(reason);
}

QCoro::Task<std::shared_ptr<CalendarRepository>> DeferredCalendarRepository::target()
{
    std::shared_ptr<CalendarRepository> target = co_await m_target.wait();
    if (!target) {
        throw CalendarReadError();
    }
    co_return target;
}

QCoro::Task<CalendarAccess> DeferredCalendarRepository::authorizationStatus()
{
    const std::shared_ptr<CalendarRepository> target = co_await m_target.wait();
    if (!target) {
        co_return CalendarAccess::notDetermined;
    }
    co_return co_await target->authorizationStatus();
}

QCoro::Task<CalendarAccess> DeferredCalendarRepository::requestAccess()
{
    // This local shared pointer keeps the repository alive while its own coroutine is suspended,
    // even if all other owners let go.
    const std::shared_ptr<CalendarRepository> repository = co_await target();
    co_return co_await repository->requestAccess();
}

QCoro::Task<QList<ObservedCalendar>> DeferredCalendarRepository::calendars()
{
    const std::shared_ptr<CalendarRepository> repository = co_await target();
    co_return co_await repository->calendars();
}

QCoro::Task<QList<CalendarEventSnapshot>> DeferredCalendarRepository::events(QDateTime from, QDateTime to,
                                                                           QSet<QString> calendarIDs)
{
    const std::shared_ptr<CalendarRepository> repository = co_await target();
    // The arguments are by-value parameters held in this coroutine's frame, so they survive the
    // wait and can be moved on here.
    co_return co_await repository->events(std::move(from), std::move(to), std::move(calendarIDs));
}

QCoro::Task<QStringList> DeferredCalendarRepository::knownOwnAddresses()
{
    const std::shared_ptr<CalendarRepository> target = co_await m_target.wait();
    if (!target) {
        co_return QStringList();
    }
    co_return co_await target->knownOwnAddresses();
}
