#pragma once

#include "PalloCore/Moments/CalendarRepository.h"

#include <functional>

// The calendar of the in-memory environments and of tests: what it holds is what it answers.
// requestAccess() grants full access at once; the reads ignore the permission and fail with
// CalendarReadError while `unavailable` is set.
class InMemoryCalendarRepository : public CalendarRepository {
    Q_OBJECT

public:
    explicit InMemoryCalendarRepository(CalendarAccess authorization = CalendarAccess::notDetermined,
                                        QList<ObservedCalendar> calendars = {},
                                        QList<CalendarEventSnapshot> snapshots = {}, QObject *parent = nullptr);

    void setSnapshots(QList<CalendarEventSnapshot> snapshots);
    void setUnavailable(bool unavailable);
    void setAuthorization(CalendarAccess authorization);
    // Replaces the calendar list (the settings' calendars appearing or going away).
    void setCalendars(QList<ObservedCalendar> calendars);
    // The addresses knownOwnAddresses() answers.
    void setKnownOwnAddresses(QStringList addresses) { m_knownOwnAddresses = std::move(addresses); }

    // How many times each read ran; tests check that a query was or was not made.
    int calendarsCalls() const { return m_calendarsCalls; }
    int eventsCalls() const { return m_eventsCalls; }
    int requestAccessCalls() const { return m_requestAccessCalls; }
    // The calendar set of the last events() call.
    QSet<QString> lastEventsCalendarIDs() const { return m_lastEventsCalendarIDs; }

    // When set, events() waits for this hook's task before answering (with the snapshots held
    // when it resumes), so that a test can act while a query is under way.
    std::function<QCoro::Task<void>()> eventsGate;
    std::function<QCoro::Task<void>()> requestAccessGate;

    [[nodiscard]] QCoro::Task<CalendarAccess> authorizationStatus() override;
    [[nodiscard]] QCoro::Task<CalendarAccess> requestAccess() override;
    [[nodiscard]] QCoro::Task<QList<ObservedCalendar>> calendars() override;
    [[nodiscard]] QCoro::Task<QList<CalendarEventSnapshot>> events(QDateTime from, QDateTime to,
                                                                  QSet<QString> calendarIDs) override;
    [[nodiscard]] QCoro::Task<QStringList> knownOwnAddresses() override;

private:
    CalendarAccess m_authorization;
    QList<ObservedCalendar> m_calendarList;
    QList<CalendarEventSnapshot> m_snapshots;
    QStringList m_knownOwnAddresses;
    bool m_unavailable = false;
    int m_calendarsCalls = 0;
    int m_eventsCalls = 0;
    int m_requestAccessCalls = 0;
    QSet<QString> m_lastEventsCalendarIDs;
};
