#include "PalloCore/Common/Text.h"

#include <QHash>
#include <QRegularExpression>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// One character break iterator per thread; ubrk_open loads rules, setText is cheap.
struct BreakIteratorDeleter {
    void operator()(UBreakIterator *it) const { ubrk_close(it); }
};

UBreakIterator *characterBreaks(const QString &text)
{
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorDeleter> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            iterator.reset();
    }
    if (!iterator)
        return nullptr;
    status = U_ZERO_ERROR;
    ubrk_setText(iterator.get(), reinterpret_cast<const UChar *>(text.utf16()),
                 static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

// Below U+0300 every character except a CR before an LF is a cluster of its own.
bool isSimpleText(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    }
    return true;
}

bool isCLocale(const QLocale &locale) { return locale.language() == QLocale::C; }

} // namespace

namespace Text {

bool isWhitespace(char32_t c)
{
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    if (c < 0x80)
        return false;
    const int8_t category = u_charType(static_cast<UChar32>(c));
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

QString trimmed(const QString &text)
{
    // Every member of the set is in the BMP, so trimming by UTF-16 unit is exact.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isWhitespace(text.at(end - 1).unicode()))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.sliced(begin, end - begin);
}

bool isBlank(const QString &text)
{
    for (QChar c : text) {
        if (!isWhitespace(c.unicode()))
            return false;
    }
    return true;
}

bool counts(const std::optional<QString> &text) { return text.has_value() && !isBlank(*text); }

bool containsWhitespace(const QString &text)
{
    for (QChar c : text) {
        if (isWhitespace(c.unicode()))
            return true;
    }
    return false;
}

QString collapsedWhitespace(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (QChar c : text) {
        if (isWhitespace(c.unicode())) {
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) {
            result.append(u' ');
            pendingSpace = false;
        }
        result.append(c);
    }
    return result;
}

qsizetype graphemeCount(const QString &text)
{
    if (isSimpleText(text))
        return text.size();
    UBreakIterator *it = characterBreaks(text);
    if (!it)
        return text.size();
    qsizetype count = 0;
    ubrk_first(it);
    while (ubrk_next(it) != UBRK_DONE)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (isSimpleText(text))
        return text.left(n);
    UBreakIterator *it = characterBreaks(text);
    if (!it)
        return text.left(n);
    ubrk_first(it);
    int32_t end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int32_t next = ubrk_next(it);
        if (next == UBRK_DONE)
            return text;
        end = next;
    }
    return text.left(end);
}

QString lowercased(const QString &text) { return text.toLower(); }

QString uppercased(const QString &text) { return text.toUpper(); }

QString nfc(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

QCollator nameCollator(const QLocale &locale)
{
    QCollator collator(isCLocale(locale) ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

int compareNames(const QString &a, const QString &b, const QLocale &locale)
{
    thread_local QHash<QString, QCollator> collators;
    const QString key = locale.bcp47Name() + u'|' + QString::number(int(locale.language()));
    auto it = collators.find(key);
    if (it == collators.end())
        it = collators.insert(key, nameCollator(locale));
    return it->compare(a, b);
}

QString uuidText(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QString isoDateText(const QDateTime &date)
{
    // An invalid date is written as the epoch: a written file must always read back.
    const QDateTime utc = date.isValid() ? wholeSeconds(date) : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    const QDate day = utc.date();
    const QTime time = utc.time();
    const int year = day.year();
    return QStringLiteral("%1%2-%3-%4T%5:%6:%7Z")
        .arg(year < 0 ? QStringLiteral("-") : QString())
        .arg(std::abs(year), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> parseIsoDate(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A([+-]?\\d{4,9})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:[.,](\\d+))?"
                       "(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)\\z"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    if (m.hasCaptured(7)) {
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        msec = fraction.toInt();
    }
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (!m.hasCaptured(8)) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (m.captured(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    const QDateTime local(day, time, Qt::UTC);
    return local.addSecs(-offsetSeconds);
}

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
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.'))
        text.append(QStringLiteral(".0"));
    return text;
}

} // namespace Text
