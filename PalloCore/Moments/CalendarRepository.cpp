/*
 * Converts the calendar permission to and from its text through a single table, so the two
 * directions cannot disagree. It also supplies the read error's general message and the default
 * answer for the user's own addresses.
 */
#include "PalloCore/Moments/CalendarRepository.h"

#include <QCoreApplication>

namespace {
struct AccessName {
    CalendarAccess access;
    const char *raw;
};
constexpr AccessName accessNames[] = {
    {CalendarAccess::notDetermined, "notDetermined"},
    {CalendarAccess::denied, "denied"},
    {CalendarAccess::restricted, "restricted"},
    {CalendarAccess::writeOnly, "writeOnly"},
    {CalendarAccess::fullAccess, "fullAccess"},
};
} // namespace

QString rawValue(CalendarAccess access)
{
    for (const AccessName &name : accessNames) {
        if (name.access == access)
            return QString::fromLatin1(name.raw);
    }
    // Reached only by a value that is not in the table, such as an integer cast to the enum.
    return QStringLiteral("denied");
}

std::optional<CalendarAccess> calendarAccessFromRawValue(const QString &raw)
{
    for (const AccessName &name : accessNames) {
        if (raw == QLatin1String(name.raw))
            return name.access;
    }
    return std::nullopt;
}

// An empty message, as a plain CalendarReadError() passes, is replaced by the translated general
// text.
CalendarReadError::CalendarReadError(QString message)
    : UserFacingError(message.isEmpty() ? QCoreApplication::translate("CalendarRepository",
                                                                      "The calendar could not be read.")
                                        : std::move(message))
{
}

CalendarRepository::~CalendarRepository() = default;

QCoro::Task<QStringList> CalendarRepository::knownOwnAddresses() { co_return QStringList(); }
