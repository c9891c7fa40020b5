#pragma once

#include <QDateTime>
#include <QString>

// Dates as a user reads them beside a person or an event, relative to `now`, in whole words.
namespace RelativeDateText {

// With named phrases where English has one: "yesterday", "last week", "last month", "last year",
// "tomorrow", "next week"; else a count: "3 days ago", "in 2 hours"; "now" within a minute.
QString named(const QDateTime &date, const QDateTime &now);
// Always a count of units: "1 day ago", "5 minutes ago", "in 2 weeks"; "now" within a minute.
QString numeric(const QDateTime &date, const QDateTime &now);

} // namespace RelativeDateText
