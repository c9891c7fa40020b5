/*
 * Words the distance between a date and now as translated text. A distance is first reduced to a
 * unit and a signed count, positive for the past, and only then worded, either as a plain number
 * or with a named phrase such as "yesterday". Dates standing for a whole day skip the seconds and
 * go straight to counting days. A separate helper derives a short day and month pattern from the
 * locale.
 */
#include "Pallo/Views/RelativeDateText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

enum class Unit { minute, hour, day, week, month, year };

struct Span {
    Unit unit;
    qint64 count; // positive: in the past
};

Span spanOfDays(qint64 days);

// The largest unit that fits the distance. With `calendarDays`, days count calendar days in the
// local time zone, so a date late yesterday evening is "yesterday" once it is no longer today;
// otherwise a day is 24 hours of elapsed time.
std::optional<Span> spanBetween(const QDateTime &date, const QDateTime &now, bool calendarDays)
{
    const qint64 seconds = date.secsTo(now);
    const qint64 magnitude = std::llabs(seconds);
    const int sign = seconds < 0 ? -1 : 1;
    const qint64 days = calendarDays ? date.toLocalTime().date().daysTo(now.toLocalTime().date())
                                     : sign * (magnitude / 86400);
    // Under an hour, elapsed time wins even across midnight: 23:50 seen at 00:10 is 20 minutes
    // ago. From an hour on, the day count decides: 23:00 seen at 01:00 is one calendar day, but
    // two hours when days are elapsed time.
    if (days == 0 || magnitude < 3600) {
        if (magnitude < 60) {
            return std::nullopt;
        }
        if (magnitude < 3600) {
            return Span{Unit::minute, sign * (magnitude / 60)};
        }
        return Span{Unit::hour, sign * (magnitude / 3600)};
    }
    return spanOfDays(days);
}

// A span of whole days (positive: in the past), in the largest unit that fits.
Span spanOfDays(qint64 days)
{
    const qint64 absDays = std::llabs(days);
    const int daySign = days < 0 ? -1 : 1;
    // Divisions round down: 13 days are 1 week, 29 days 4 weeks, 364 days 12 months and 729 days 1
    // year.
    if (absDays < 7) {
        return Span{Unit::day, days};
    }
    if (absDays < 30) {
        return Span{Unit::week, daySign * (absDays / 7)};
    }
    if (absDays < 365) {
        return Span{Unit::month, daySign * std::max<qint64>(1, absDays / 30)};
    }
    return Span{Unit::year, daySign * (absDays / 365)};
}

QString count(Unit unit, qint64 n)
{
    // The literals are marked for extraction where they are written, since translate() here gets
    // only a variable. It puts n in place of %n and picks the plural form from the loaded
    // translation.
    const auto text = [n](const char *many) {
        return QCoreApplication::translate("RelativeDateText", many, nullptr, int(n));
    };
    switch (unit) {
    case Unit::minute:
        return text(QT_TRANSLATE_N_NOOP("RelativeDateText", "%n minutes"));
    case Unit::hour:
        return text(QT_TRANSLATE_N_NOOP("RelativeDateText", "%n hours"));
    case Unit::day:
        return text(QT_TRANSLATE_N_NOOP("RelativeDateText", "%n days"));
    case Unit::week:
        return text(QT_TRANSLATE_N_NOOP("RelativeDateText", "%n weeks"));
    case Unit::month:
        return text(QT_TRANSLATE_N_NOOP("RelativeDateText", "%n months"));
    case Unit::year:
        return text(QT_TRANSLATE_N_NOOP("RelativeDateText", "%n years"));
    }
    return {};
}

// The sign picks the wording and is dropped from the number. A count of 0 would read as future, so
// callers deal with zero distances before making a span.
QString counted(const Span &span)
{
    const QString amount = count(span.unit, std::llabs(span.count));
    return span.count > 0 ? QCoreApplication::translate("RelativeDateText", "%1 ago").arg(amount)
                          : QCoreApplication::translate("RelativeDateText", "in %1").arg(amount);
}

// With English's named phrases for one unit: "yesterday", "next week", ...
QString namedSpan(const Span &span)
{
    if (span.count == 1 || span.count == -1) {
        const bool past = span.count == 1;
        switch (span.unit) {
        case Unit::day:
            return past ? QCoreApplication::translate("RelativeDateText", "yesterday")
                        : QCoreApplication::translate("RelativeDateText", "tomorrow");
        case Unit::week:
            return past ? QCoreApplication::translate("RelativeDateText", "last week")
                        : QCoreApplication::translate("RelativeDateText", "next week");
        case Unit::month:
            return past ? QCoreApplication::translate("RelativeDateText", "last month")
                        : QCoreApplication::translate("RelativeDateText", "next month");
        case Unit::year:
            return past ? QCoreApplication::translate("RelativeDateText", "last year")
                        : QCoreApplication::translate("RelativeDateText", "next year");
        // Minutes and hours have no named phrase and fall through to the counted form.
        default:
            break;
        }
    }
    return counted(span);
}

} // namespace

namespace RelativeDateText {

QString named(const QDateTime &date, const QDateTime &now)
{
    const std::optional<Span> span = spanBetween(date, now, true);
    if (!span) {
        return QCoreApplication::translate("RelativeDateText", "now");
    }
    return namedSpan(*span);
}

// Exactly 12:00 UTC, to the millisecond, marks a date without a time of day.
bool isWholeDay(const QDateTime &date)
{
    return date.isValid() && date.toUTC().time() == QTime(12, 0);
}

QString entryDate(const QDateTime &date, const QDateTime &now)
{
    if (!isWholeDay(date)) {
        return named(date, now);
    }
    // The entry's day is read in UTC, where it was recognised; at UTC+13 its noon is already 01:00
    // on the next local day. Today is the user's local day. An entry for the 10th seen on the
    // local 11th gives 1, "yesterday".
    const qint64 days = date.toUTC().date().daysTo(now.toLocalTime().date());
    if (days == 0) {
        return QCoreApplication::translate("RelativeDateText", "today");
    }
    return namedSpan(spanOfDays(days));
}

QString numeric(const QDateTime &date, const QDateTime &now)
{
    // Days are 24 hours of elapsed time here, so 50 hours ago gives "2 days ago" whatever the
    // calendar says.
    const std::optional<Span> span = spanBetween(date, now, false);
    return span ? counted(*span) : QCoreApplication::translate("RelativeDateText", "now");
}

} // namespace RelativeDateText

// Returns a format string, not a formatted date. The order of day and month in the locale's short
// pattern decides it: "M/d/yy" gives "MMM d", "dd/MM/yyyy" gives "d MMM" and "dd.MM.yy" gives "d.
// MMM". A pattern lacking either letter gets "MMM d".
QString RelativeDateText::dayMonthFormat(const QLocale &locale)
{
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = pattern.indexOf(QLatin1Char('d'));
    const qsizetype month = pattern.indexOf(QLatin1Char('M'));
    if (day < 0 || month < 0 || month < day)
        return QStringLiteral("MMM d");
    // Steps over the whole run of d's, so that "d." and "dd." are both seen as a day with a full
    // stop.
    qsizetype afterDay = day;
    while (afterDay < pattern.size() && pattern.at(afterDay) == QLatin1Char('d'))
        ++afterDay;
    const bool stop = afterDay < pattern.size() && pattern.at(afterDay) == QLatin1Char('.');
    return stop ? QStringLiteral("d. MMM") : QStringLiteral("d MMM");
}
