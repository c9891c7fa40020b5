#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates as a user reads them beside a person or an event, relative to `now`, in whole words.
namespace RelativeDateText {

// With named phrases where English has one: "yesterday", "last week", "last month", "last year",
// "tomorrow", "next week"; else a count: "3 days ago", "in 2 hours"; "now" within a minute.
QString named(const QDateTime &date, const QDateTime &now);
// A timeline entry's date (an interaction, "last contacted"): as named(), except that an entry
// stored for a whole day rather than a moment counts in calendar days only: "today", "yesterday",
// "3 days ago", "tomorrow"; never hours, so today's entry is never "in 10 hours".
QString entryDate(const QDateTime &date, const QDateTime &now);
// Whether `date` is a whole day: 12:00:00 UTC of the day, the way a quick capture with a day and
// an imported "last contacted" day are stored. The day is its UTC date.
bool isWholeDay(const QDateTime &date);
// Always a count of units: "1 day ago", "5 minutes ago", "in 2 weeks"; "now" within a minute.
QString numeric(const QDateTime &date, const QDateTime &now);

// The format of a day as every screen writes it: the abbreviated month and the day in the order
// of `locale`'s short date: "MMM d" where the month comes first ("Apr 3"), "d MMM" where the day
// does ("3 Apr"), "d. MMM" where the day is followed by a full stop ("3. Apr.").
QString dayMonthFormat(const QLocale &locale);

} // namespace RelativeDateText
