#pragma once

#include "PalloCore/Contacts/DeferredTarget.h"
#include "PalloCore/Moments/CalendarRepository.h"

#include <memory>

// The calendars of a repository made later: the live environment's, whose libraries are loaded
// only after the panel's first paint. Calls made before attach() wait for the repository and then
// are its calls, in their order; after fail() the access is `notDetermined` (the calendars were
// never reached), reads fail with CalendarReadError and no own address is known. Its changes are
// this one's. Main thread.
class DeferredCalendarRepository : public CalendarRepository {
    Q_OBJECT

public:
    explicit DeferredCalendarRepository(QObject *parent = nullptr);
    ~DeferredCalendarRepository() override;

    // The repository every call goes to from now on. Once.
    void attach(std::shared_ptr<CalendarRepository> target);
    // The repository cannot be made. Once.
    void fail(const QString &reason);

    [[nodiscard]] QCoro::Task<CalendarAccess> authorizationStatus() override;
    [[nodiscard]] QCoro::Task<CalendarAccess> requestAccess() override;
    [[nodiscard]] QCoro::Task<QList<ObservedCalendar>> calendars() override;
    [[nodiscard]] QCoro::Task<QList<CalendarEventSnapshot>> events(QDateTime from, QDateTime to,
                                                                  QSet<QString> calendarIDs) override;
    [[nodiscard]] QCoro::Task<QStringList> knownOwnAddresses() override;

private:
    // The repository once attached; CalendarReadError once failed.
    [[nodiscard]] QCoro::Task<std::shared_ptr<CalendarRepository>> target();

    DeferredTarget<CalendarRepository> m_target;
};
