#include "Pallo/Forms/FormDate.h"

namespace FormDate {

std::optional<QDate> date(int day, int month, int year)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) {
        return std::nullopt;
    }
    return QDate(year, month, day);
}

std::optional<QDateTime> localDateTime(int day, int month, int year, int hour, int minute)
{
    const std::optional<QDate> onDate = date(day, month, year);
    if (!onDate || !QTime::isValid(hour, minute, 0)) {
        return std::nullopt;
    }
    QDateTime result(*onDate, QTime(hour, minute), Qt::LocalTime);
    if (!result.isValid()) {
        return std::nullopt;
    }
    return result;
}

} // namespace FormDate
