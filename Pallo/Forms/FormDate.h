#pragma once

#include <QDate>
#include <QDateTime>

#include <optional>

// The keyboard-first date field's rule: a day, a month and a year typed apart make a date only
// when that day exists in that month of that year (years 1 to 9999).
namespace FormDate {
std::optional<QDate> date(int day, int month, int year);
// The date at that hour and minute in local time; nothing when the date or the time is not one.
std::optional<QDateTime> localDateTime(int day, int month, int year, int hour, int minute);
} // namespace FormDate
