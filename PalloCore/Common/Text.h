#pragma once

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUuid>

#include <optional>

// The one text, name-order, identifier and date module of the core. Every function is pure and
// thread-safe (collators and break iterators are cached per thread).
namespace Text {

// --- White space -----------------------------------------------------------------------------

// Whether `c` belongs to the white-space-and-newlines set: Unicode Zs, Zl and Zp, tab, U+000A to
// U+000D and U+0085.
bool isWhitespace(char32_t c);
// `text` without white space and newlines at both ends.
QString trimmed(const QString &text);
// Whether `text` is empty after trimming.
bool isBlank(const QString &text);
// Whether `text` is present and not blank ("a text that counts"); it is then used untrimmed.
bool counts(const std::optional<QString> &text);
// Whether any character of `text` is white space or a newline.
bool containsWhitespace(const QString &text);
// `text` split at every white-space-or-newline character, empty pieces dropped, joined with one
// space: trims and collapses every run of white space to one space.
QString collapsedWhitespace(const QString &text);

// --- User-perceived characters (extended grapheme clusters, ICU) -----------------------------

qsizetype graphemeCount(const QString &text);
// The first `n` grapheme clusters of `text` (all of it when it has fewer; empty for n <= 0).
QString graphemePrefix(const QString &text, qsizetype n);

// --- Case and normalisation ------------------------------------------------------------------

// Full per-code-point case mappings, independent of the locale, without context rules
// ("ß" upper-cases to "SS"; a final sigma lower-cases to "σ").
QString lowercased(const QString &text);
QString uppercased(const QString &text);
// Unicode canonical composition (NFC).
QString nfc(const QString &text);

// --- Name order ------------------------------------------------------------------------------

// The collator for names: numeric, case-insensitive. The C/POSIX locale has no numeric collation,
// so it falls back to English there.
QCollator nameCollator(const QLocale &locale = QLocale());
// <0, 0, >0 like strcmp, by nameCollator(locale).
int compareNames(const QString &a, const QString &b, const QLocale &locale = QLocale());

// --- Identifiers -----------------------------------------------------------------------------

// The standard 36-character hyphenated text in upper case.
QString uuidText(const QUuid &uuid);
// Reads the 36-character hyphenated form, either case; nothing for any other text.
std::optional<QUuid> parseUuid(const QString &text);

// --- Dates -----------------------------------------------------------------------------------

// "yyyy-MM-ddTHH:mm:ssZ" in UTC; a fraction of a second is dropped. Years beyond 9999 take more
// digits, years before 1 a minus sign; an invalid date is written as the epoch.
QString isoDateText(const QDateTime &date);
// Reads what isoDateText writes and ISO-8601 date-times with a zone ("Z" or an offset), with or without a
// fraction of a second; nothing for anything else (a date alone, no zone, out-of-range fields).
std::optional<QDateTime> parseIsoDate(const QString &text);
// `date` in UTC, rounded down to the whole second (also before 1970). Invalid stays invalid.
QDateTime wholeSeconds(const QDateTime &date);
// Seconds since 1970-01-01T00:00:00Z as the shortest plain decimal that reads back to the same
// double, always with a fraction ("1700000000.0", "-1.5").
QString secondsSince1970Text(const QDateTime &date);

} // namespace Text
