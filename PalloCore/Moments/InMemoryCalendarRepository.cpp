/*
 * Answers calendar calls from values held in memory, which the setters can replace between calls
 * or while a gated call waits. The counted calls raise their counter before they can suspend or
 * throw, so waiting and failed calls count too. The object may be destroyed while a gate is
 * awaited, so the gated calls check a QPointer before they touch a member again.
 */
#include "PalloCore/Moments/InMemoryCalendarRepository.h"

#include <QPointer>

InMemoryCalendarRepository::InMemoryCalendarRepository(CalendarAccess authorization,
                                                       QList<ObservedCalendar> calendars,
                                                       QList<CalendarEventSnapshot> snapshots, QObject *parent)
    : CalendarRepository(parent), m_authorization(authorization), m_calendarList(std::move(calendars)),
      m_snapshots(std::move(snapshots))
{
}

// Like the other setters, this does not emit calendarsChanged(); code that depends on the signal
// needs it emitted separately.
void InMemoryCalendarRepository::setSnapshots(QList<CalendarEventSnapshot> snapshots)
{
    m_snapshots = std::move(snapshots);
}

void InMemoryCalendarRepository::setUnavailable(bool unavailable) { m_unavailable = unavailable; }

void InMemoryCalendarRepository::setAuthorization(CalendarAccess authorization)
{
    m_authorization = authorization;
}

void InMemoryCalendarRepository::setCalendars(QList<ObservedCalendar> calendars)
{
    m_calendarList = std::move(calendars);
}

QCoro::Task<CalendarAccess> InMemoryCalendarRepository::authorizationStatus()
{
    co_return CalendarAccess(m_authorization);
}

QCoro::Task<CalendarAccess> InMemoryCalendarRepository::requestAccess()
{
    ++m_requestAccessCalls;
    if (requestAccessGate) {
        QPointer<InMemoryCalendarRepository> self(this);
        co_await requestAccessGate();
        // Without the object there is nowhere to store the grant, so it is only returned.
        if (!self)
            co_return CalendarAccess::fullAccess;
    }
    m_authorization = CalendarAccess::fullAccess;
    co_return CalendarAccess::fullAccess;
}

QCoro::Task<QList<ObservedCalendar>> InMemoryCalendarRepository::calendars()
{
    ++m_calendarsCalls;
    if (m_unavailable)
        throw CalendarReadError();
    co_return QList<ObservedCalendar>(m_calendarList);
}

QCoro::Task<QStringList> InMemoryCalendarRepository::knownOwnAddresses() { co_return QStringList(m_knownOwnAddresses); }

QCoro::Task<QList<CalendarEventSnapshot>> InMemoryCalendarRepository::events(QDateTime from, QDateTime to,
                                                                             QSet<QString> calendarIDs)
{
    ++m_eventsCalls;
    // Recorded before the gate, so the set can be inspected while the query is still waiting.
    m_lastEventsCalendarIDs = calendarIDs;
    if (eventsGate) {
        QPointer<InMemoryCalendarRepository> self(this);
        co_await eventsGate();
        if (!self)
            co_return QList<CalendarEventSnapshot>();
    }
    // Checked after the gate, so setUnavailable(true) during the wait makes this query fail.
    if (m_unavailable)
        throw CalendarReadError();
    QList<CalendarEventSnapshot> kept;
    for (const CalendarEventSnapshot &snapshot : std::as_const(m_snapshots)) {
        // Both ends are inclusive: for 10:00 to 11:00, an event ending at 10:00 or starting at
        // 11:00 is kept, one ending at 9:59 is not.
        if (calendarIDs.contains(snapshot.calendarID) && snapshot.end >= from && snapshot.start <= to)
            kept.append(snapshot);
    }
    co_return kept;
}
