#pragma once

#include "PalloCore/Moments/CalendarRepository.h"

#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// The system calendar: the enabled event calendars of Evolution Data Server (GNOME Calendar,
// Evolution; local, Google, CalDAV, Exchange), except birthdays and anniversaries, subscriptions
// and weather. Read only.
//
// Main thread only: EDS objects live there and only their async calls are used, each limited to
// `callTimeout` and cancelled when the repository goes. There is no permission to ask for: once the
// source registry was reached the access is `fullAccess` and stays so; a later failure (EDS
// restarting, a calendar not yet opened) is a failed call, never a loss of access. Before the
// registry was ever reached the access is `notDetermined`.
//
// Snapshots: calendarID = the calendar's source uid, sourceID = its account's (parent) uid, or its
// own when it has none; externalID = the iCalendar UID; localID is empty. Occurrences of
// recurring events are expanded in the asked range, a detached occurrence replacing the one it
// moved; an occurrence is named by its recurrence id in UTC. Floating times and dates are local
// time. The user is any attendee whose address is one of the calendar's own (its backend's e-mail
// address, its WebDAV address), of the mail identities, or of `ownAddresses()`. An attendee
// without CUTYPE is a person.
//
// Changes: the registry's calendar sources and, once calendars() or events() was called, a view
// per eligible calendar emit calendarsChanged(), a burst within `changeCoalescing` as one. A view that cannot be opened (a
// calendar that appeared late) is tried again after `watchRetry`, then after doubling waits.
class EdsCalendarRepository : public CalendarRepository {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultCallTimeout{10000};
    static constexpr std::chrono::milliseconds defaultChangeCoalescing{100};
    static constexpr std::chrono::milliseconds defaultWatchRetry{2000};

    explicit EdsCalendarRepository(std::function<QStringList()> ownAddresses = {},
                                   std::chrono::milliseconds callTimeout = defaultCallTimeout,
                                   std::chrono::milliseconds changeCoalescing = defaultChangeCoalescing,
                                   std::chrono::milliseconds watchRetry = defaultWatchRetry,
                                   QObject *parent = nullptr);
    // Cancels the calls in flight; they end on their own, touching nothing of the repository.
    ~EdsCalendarRepository() override;

    [[nodiscard]] QCoro::Task<CalendarAccess> authorizationStatus() override;
    [[nodiscard]] QCoro::Task<CalendarAccess> requestAccess() override;
    [[nodiscard]] QCoro::Task<QList<ObservedCalendar>> calendars() override;
    [[nodiscard]] QCoro::Task<QList<CalendarEventSnapshot>> events(QDateTime from, QDateTime to,
                                                                  QSet<QString> calendarIDs) override;
    // The addresses of the desktop's mail identities (the accounts set up in Evolution or the
    // desktop's online accounts); empty when the registry cannot be reached.
    [[nodiscard]] QCoro::Task<QStringList> knownOwnAddresses() override;

    // The calendars whose change view is live: a change made to them from now on is reported.
    QStringList watchedCalendars() const;
    // Whether the events' changes are followed: from the first calendars() or events() on.
    bool followsEvents() const;

    struct State;

Q_SIGNALS:
    void watchedCalendarsChanged();

private:
    void noteChange();

    const std::shared_ptr<State> m_state;
    QTimer m_changeTimer;
};

// The address of a participant's calendar address ("mailto:" URI): the part after the scheme, cut
// at "?" or ",", percent-decoded and normalised; "" for any other scheme.
QString attendeeEmail(const QString &calAddress);
