// The written forms Pallo's files use: identifiers and ISO 8601 dates (declared in Text.h).
#include "PalloCore/Common/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>

namespace Text {

// The text form of an identifier, through the same writer as the files use, so both spell it
// alike.
QString uuidText(const QUuid &uuid)
{
    char buffer[uuidLength];
    writeUuid(uuid, buffer);
    // writeUuid() adds no terminating zero, so the length has to be given.
    return QString::fromLatin1(buffer, uuidLength);
}

// Writes 36 characters, hex digits in groups of 8, 4, 4, 4 and 12 with a hyphen between groups,
// and no terminating zero; `out` must have room for them all.
void writeUuid(const QUuid &uuid, char *out)
{
    // Two digits a byte: the records file writes hundreds of thousands of identifiers.
    static constexpr char hex[] = "0123456789ABCDEF";
    // `out` is captured by reference, so each byte written moves it on for the next. The masks
    // keep the low eight bits, which lets put() pass a shifted value as it is.
    const auto putByte = [&out](quint64 byte) {
        *out++ = hex[(byte >> 4) & 0xF];
        *out++ = hex[byte & 0xF];
    };
    const auto put = [&](quint64 value, int bytes) {
        // Highest byte first: 0x0A1B in two bytes gives "0A1B".
        for (int i = bytes - 1; i >= 0; --i)
            putByte(value >> (8 * i));
    };
    put(uuid.data1, 4);
    *out++ = '-';
    put(uuid.data2, 2);
    *out++ = '-';
    put(uuid.data3, 2);
    *out++ = '-';
    putByte(uuid.data4[0]);
    putByte(uuid.data4[1]);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        putByte(uuid.data4[i]);
}

// Accepts just the hyphenated form writeUuid() gives, in either letter case. The shape is checked
// here because QUuid::fromString reports a failure as the null QUuid, which is also how a text of
// all zeros reads; that text is accepted.
std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != uuidLength)
        return std::nullopt;
    for (qsizetype i = 0; i < uuidLength; ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QString isoDateText(const QDateTime &date)
{
    char buffer[isoDateCapacity];
    return QString::fromLatin1(buffer, writeIsoDate(date, buffer));
}

// Writes the moment in UTC, cut to whole seconds, and returns the number of characters written;
// there is no terminating zero.
int writeIsoDate(const QDateTime &date, char *out)
{
    // An invalid date is written as the epoch: a written file must always read back.
    qint64 seconds = 0;
    if (date.isValid()) {
        const qint64 ms = date.toMSecsSinceEpoch();
        // Division rounds towards zero, so a negative remainder takes one more off: -1 ms belongs
        // to second -1, not 0.
        seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    }
    qint64 days = seconds / 86400;
    qint64 secondOfDay = seconds % 86400;
    // The same rounding down for days: second -1 becomes day -1 at second 86399, which is
    // 1969-12-31T23:59:59Z.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    qint64 year = 0;
    int month = 0;
    int day = 0;
    constexpr qint64 firstDayOfYear1 = -719162;  // 0001-01-01
    constexpr qint64 lastDayOfYear9999 = 2932896; // 9999-12-31
    if (days >= firstDayOfYear1 && days <= lastDayOfYear9999) {
        // The civil date of a day count (proleptic Gregorian, as QDate has it for these years).
        const qint64 z = days + 719468;
        // An era is 400 years, or 146097 days. Day 0 gives z = 719468, era 4 and day of era
        // 135080.
        const qint64 era = z / 146097;
        const qint64 dayOfEra = z - era * 146097;
        // Takes out the leap days before dividing by 365: (135080 - 92 + 3 - 0) / 365 is year 369
        // of the era, and the next line leaves day 306 of that year.
        const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        // Months count from March as 0, and five of them span 153 days. Day 306 gives index 10,
        // day 1, and so January.
        const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
        day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
        month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
        // January and February end a year that began in March, hence the extra one: 369 + 1600 + 1
        // = 1970.
        year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    } else {
        const QDate civil = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date();
        year = civil.year();
        month = civil.month();
        day = civil.day();
    }
    char *p = out;
    // The sign is written apart so that the padding counts digits alone: -44 becomes "-0044".
    if (year < 0) {
        *p++ = '-';
        year = -year;
    }
    char digits[20];
    const int yearDigits = int(std::to_chars(digits, digits + sizeof digits, year).ptr - digits);
    for (int i = yearDigits; i < 4; ++i)
        *p++ = '0';
    p = std::copy(digits, digits + yearDigits, p);
    *p++ = '-';
    // Takes values from 0 to 99 and writes two digits and the character that follows them.
    const auto two = [&p](qint64 value, char after) {
        *p++ = char('0' + value / 10);
        *p++ = char('0' + value % 10);
        *p++ = after;
    };
    two(month, '-');
    two(day, 'T');
    two(secondOfDay / 3600, ':');
    two(secondOfDay / 60 % 60, ':');
    two(secondOfDay % 60, 'Z');
    return int(p - out);
}

namespace {

// "yyyy-MM-ddTHH:mm:ssZ", what the files hold: read without the general pattern.
std::optional<std::optional<QDateTime>> parseCanonicalIsoDate(const QString &text)
{
    // An empty outer optional sends parseIsoDate() on to its general pattern. A filled outer one
    // with an empty inner one is a final no.
    if (text.size() != 20)
        return std::nullopt;
    const char16_t *c = reinterpret_cast<const char16_t *>(text.utf16());
    const auto digit = [c](int i) { return c[i] >= u'0' && c[i] <= u'9'; };
    // Once these places are known to hold ASCII digits, number() can subtract u'0' without a
    // check.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!digit(i))
            return std::nullopt;
    }
    if (c[4] != u'-' || c[7] != u'-' || (c[10] != u'T' && c[10] != u't') || c[13] != u':' || c[16] != u':' ||
        (c[19] != u'Z' && c[19] != u'z'))
        return std::nullopt;
    const auto number = [c](int i, int n) {
        int value = 0;
        for (int k = i; k < i + n; ++k)
            value = value * 10 + (c[k] - u'0');
        return value;
    };
    const QDate day(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    // The shape fits but there is no such moment, as in "2023-02-30T00:00:00Z"; the general
    // pattern would refuse it too.
    if (!day.isValid() || !time.isValid())
        return std::optional<QDateTime>();
    return std::optional<QDateTime>(QDateTime(day, time, Qt::UTC));
}

} // namespace

std::optional<QDateTime> parseIsoDate(const QString &text)
{
    if (const std::optional<std::optional<QDateTime>> canonical = parseCanonicalIsoDate(text))
        return *canonical;
    // A zone is required, either Z or an offset. Years stop at nine digits, so toInt() cannot
    // overflow. \z refuses a trailing newline, which $ would let through.
    static const QRegularExpression pattern(
        QStringLiteral("\\A([+-]?\\d{4,9})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:[.,](\\d+))?"
                       "(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)\\z"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    if (m.hasCaptured(7)) {
        // Padded and then cut to three digits: ".5" gives 500 ms, and ".1239" gives 123.
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        msec = fraction.toInt();
    }
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!m.hasCaptured(8)) {
        const int hours = m.captured(10).toInt();
        // The offset's minutes may be left out, as in "+02".
        const int minutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Local time is ahead of UTC by the offset, so it is subtracted below: 12:00:00+02:00 is
        // 10:00:00Z.
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (m.captured(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    // A day the date type cannot place (some 292 million years out) gives an invalid date, which
    // would be written back as the epoch: it is no date at all.
    const QDateTime moment = QDateTime(day, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

// Drops the fraction by rounding down, as writeIsoDate() does, so a date before 1970 matches its
// written form: -1 ms becomes second -1. A valid result is in UTC.
QDateTime wholeSeconds(const QDateTime &date)
{
    if (!date.isValid())
        return date;
    const qint64 ms = date.toMSecsSinceEpoch();
    qint64 seconds = ms / 1000;
    if (ms % 1000 < 0)
        --seconds;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QString secondsSince1970Text(const QDateTime &date)
{
    const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // whatever the locale.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // A whole number comes without a point: 5000 ms gives "5", made "5.0" here.
    if (!text.contains(u'.'))
        text.append(QStringLiteral(".0"));
    return text;
}

} // namespace Text
