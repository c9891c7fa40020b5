#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// The calendar permission. Raw values equal the case names.
enum class CalendarAccess { notDetermined, denied, restricted, writeOnly, fullAccess };

QString rawValue(CalendarAccess access);
// The case whose raw value is exactly `raw` (case-sensitive); nothing for any other text.
std::optional<CalendarAccess> calendarAccessFromRawValue(const QString &raw);
inline size_t qHash(CalendarAccess access, size_t seed = 0) { return ::qHash(int(access), seed); }

// One event calendar the user can choose. `id` is what the chosen-calendars setting stores and
// what CalendarEventSnapshot::calendarID names.
struct ObservedCalendar {
    QString id;
    QString title;

    friend bool operator==(const ObservedCalendar &, const ObservedCalendar &) = default;
};

// One participant of an event as the calendar reports it. `email` is as delivered (it may be empty
// or still carry "mailto:"); discovery normalises it.
struct CalendarAttendee {
    enum class Kind { person, resource, group, unknown };

    QString email;
    QString name;
    bool isSelf = false;
    bool declined = false;
    Kind kind = Kind::person;

    friend bool operator==(const CalendarAttendee &, const CalendarAttendee &) = default;
};

// One event occurrence copied into plain values. `sourceID`, `externalID` and `localID` are the
// same on every read of the same event: they make its moment identity.
struct CalendarEventSnapshot {
    QString calendarID;
    QString sourceID;
    QString externalID;
    QString localID;
    QString title;
    QDateTime start;
    QDateTime end;
    // For an occurrence of a repeating event: the date that names it.
    std::optional<QDateTime> occurrence;
    bool recurring = false;
    bool allDay = false;
    bool cancelled = false;
    // Every participant in the calendar's order, the user included (isSelf), nothing filtered.
    QList<CalendarAttendee> attendees;

    friend bool operator==(const CalendarEventSnapshot &, const CalendarEventSnapshot &) = default;
};

// A read of the calendar failed without a more specific cause.
class CalendarReadError : public UserFacingError {
public:
    explicit CalendarReadError(QString message = QString());
};

// The gateway to the user's calendars. Main-thread QObject; the Moments core sees only this.
//
// events() returns the events of the named calendars whose span meets the closed range [from, to]:
// every event that ends inside the range is there (others that overlap it may be too), only the
// named calendars' events are, and an empty set gives none. Attendees are unfiltered.
class CalendarRepository : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CalendarRepository() override;

    // The current permission, read without asking the user. Never fails.
    [[nodiscard]] virtual QCoro::Task<CalendarAccess> authorizationStatus() = 0;
    // Asks for read access and returns the permission afterwards; may fail.
    [[nodiscard]] virtual QCoro::Task<CalendarAccess> requestAccess() = 0;
    // The event calendars the user may choose from.
    [[nodiscard]] virtual QCoro::Task<QList<ObservedCalendar>> calendars() = 0;
    [[nodiscard]] virtual QCoro::Task<QList<CalendarEventSnapshot>> events(QDateTime from, QDateTime to,
                                                                          QSet<QString> calendarIDs) = 0;
    // The user's own addresses that the desktop's accounts tell (besides those typed into Pallo's
    // settings); invitations to them are the user's. Empty when none is known. Never fails.
    [[nodiscard]] virtual QCoro::Task<QStringList> knownOwnAddresses();

Q_SIGNALS:
    // The calendars or their events may have changed. Carries nothing.
    void calendarsChanged();
};
