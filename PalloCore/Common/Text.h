#pragma once

#include <QCollator>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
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
// Whether `text` is present and not empty; unlike counts() a text of blanks is present.
inline bool isPresent(const std::optional<QString> &text) { return text && !text->isEmpty(); }
// Whether any character of `text` is white space or a newline.
bool containsWhitespace(const QString &text);
// `text` split at every white-space-or-newline character, empty pieces dropped, joined with one
// space: trims and collapses every run of white space to one space.
QString collapsedWhitespace(const QString &text);

// --- Control characters ----------------------------------------------------------------------

// Whether `c` is a control that no stored or shown text may hold: a C0 control other than tab
// and line feed, DEL, a C1 control, a line or paragraph separator (U+2028, U+2029), or a
// bidirectional embedding, override or isolate (U+202A to U+202E, U+2066 to U+2069), which make a
// text read otherwise than it is stored ("Ada" behind U+202E shows as "adA"). The direction marks
// (U+200E, U+200F, U+061C) are not: they only give neutral characters a direction, and text in
// right-to-left scripts uses them.
bool isHiddenControl(char32_t c);
// Whether `text` is one line: no tab, no line feed and no hidden control.
bool isOneLine(QStringView text);
// `text` as a text of several lines may be shown, edited or sent to a model. Character by character:
// - CR LF, CR, vertical tab, form feed, NEL (U+0085) and the line and paragraph separators
//   (U+2028, U+2029) become one line feed;
// - tab and line feed stay;
// - every other C0 control (NUL, BEL, ESC, ...), DEL and every other C1 control are removed;
// - the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069)
//   are removed; the direction marks (U+200E, U+200F, U+061C) stay;
// - everything else stays as it is: letters of any script, right-to-left ones included,
//   combining marks, emoji and their joiners and variation selectors.
// A text without any hidden control is returned as it is. Records are not cleaned where they are
// stored: a text written by an earlier version keeps its controls on disk until the user edits
// it, and passes through here wherever it is shown, edited or sent.
QString withoutHiddenControls(const QString &text);

// --- User-perceived characters (extended grapheme clusters, ICU) -----------------------------

qsizetype graphemeCount(QStringView text);
// The first `n` grapheme clusters of `text` (all of it when it has fewer; empty for n <= 0).
QString graphemePrefix(const QString &text, qsizetype n);

// Calls f(begin, end) with the UTF-16 bounds of each extended grapheme cluster of `text`, in order.
template <typename F> void forEachGrapheme(QStringView text, F &&f);
// The bounds of every cluster: 0, the end of the first cluster, ..., text.size() (just 0 when empty).
QList<qsizetype> graphemeBoundaries(QStringView text);

// --- Letters, numbers and search folding ------------------------------------------------------

// A letter is a scalar with the Unicode Alphabetic property; a number is a scalar with any
// Numeric_Type (decimal digits, but also "½", "Ⅻ" and "一").
inline bool isLetter(char32_t c);
inline bool isNumber(char32_t c);
// The first scalar of `text`; a lone surrogate is returned as itself, the empty text gives 0.
inline char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const char16_t unit = text[0].unicode();
    if (QChar::isHighSurrogate(unit) && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text[1].unicode());
    return unit;
}
// A character (grapheme cluster) is a letter or a number by its first scalar.
inline bool isLetterOrNumber(QStringView character)
{
    const char32_t c = firstScalar(character);
    return isLetter(c) || isNumber(c);
}

enum class Folding {
    caseAndDiacritics,      // what highlighting and excerpts compare
    caseDiacriticsAndWidth, // the search folding of queries and the index
};
// Search folding, without locale: full case folding ("ß" → "ss", "ﬁ" → "fi"), then every
// nonspacing mark and variation selector removed after canonical decomposition ("é" → "e",
// "أ" → "ا", Hebrew points dropped; viramas stay, they spell conjuncts), with `caseDiacriticsAndWidth` also the wide and narrow forms mapped to their
// ordinary forms ("Ａ" → "a", half-width katakana → katakana); the result is lower case and NFC.
// Folding maps each scalar on its own, so it may change the length.
QString searchFolded(QStringView text, Folding folding = Folding::caseDiacriticsAndWidth);
// Appends searchFolded(text, folding) to `out`.
void appendSearchFolded(QStringView text, QString &out, Folding folding = Folding::caseDiacriticsAndWidth);
// Case and width folding without locale, diacritics kept: full case folding ("ß" → "ss"), wide
// and narrow forms mapped to their ordinary forms ("Ａ" → "a"); the result is NFC. "é" stays "é".
QString caseAndWidthFolded(QStringView text);

// --- Names -------------------------------------------------------------------------------------

// `text` without its format characters (Unicode Cf: soft hyphens, zero-width spaces and joiners,
// bidirectional marks), which change how a text shows but not what it says.
QString withoutFormatCharacters(QStringView text);
// `text` as names, phone numbers and e-mail addresses are read from it: without its format
// characters, and with letters and digits written in compatibility forms (mathematical bold or
// italic, full-width, circled, ligatures, superscripts) in their plain form, as NFKC composes them
// ("𝐑𝐞𝐧𝐞𝐞" → "Renee", "ﬁ" → "fi"). Case and accents are kept.
QString namePlain(QStringView text);
// The folding by which names, phone numbers and e-mail addresses are compared: searchFolded() of
// namePlain(text), with the usual spellings of the letters a keyboard may lack folded both ways:
// "ä", "ae" and "a" meet, as do "å", "aa" and "a"; "ö", "ø", "oe" and "o"; "ü", "ue" and "u";
// "æ", "ae" and "a"; "œ", "oe" and "o" ("ß" and "ss" meet in case folding).
// So "Ångström", "Angstroem" and "Aangstrom" all fold to "angstrom". The pairs fold wherever
// they stand ("Michael" folds to "michal"): compare only texts folded this way.
QString nameFolded(QStringView text);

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
// Writes uuidText(uuid) as its uuidLength ASCII bytes.
constexpr int uuidLength = 36;
void writeUuid(const QUuid &uuid, char *out);

// --- Dates -----------------------------------------------------------------------------------

// "yyyy-MM-ddTHH:mm:ssZ" in UTC; a fraction of a second is dropped. Years beyond 9999 take more
// digits, years before 1 a minus sign; an invalid date is written as the epoch.
QString isoDateText(const QDateTime &date);
// Writes isoDateText(date) as ASCII into `out`, which has room for isoDateCapacity bytes;
// returns the length.
constexpr int isoDateCapacity = 32;
int writeIsoDate(const QDateTime &date, char *out);
// Reads what isoDateText writes and ISO-8601 date-times with a zone ("Z" or an offset), with or without a
// fraction of a second; nothing for anything else (a date alone, no zone, out-of-range fields, a
// moment beyond what QDateTime can hold).
std::optional<QDateTime> parseIsoDate(const QString &text);
// `date` in UTC, rounded down to the whole second (also before 1970). Invalid stays invalid.
QDateTime wholeSeconds(const QDateTime &date);
// Seconds since 1970-01-01T00:00:00Z as the shortest plain decimal that reads back to the same
// double, always with a fraction ("1700000000.0", "-1.5").
QString secondsSince1970Text(const QDateTime &date);

namespace detail {
// Whether every scalar of `text` is a cluster of its own (no marks, joiners, Hangul jamo, regional
// indicators or CR), so that clusters can be walked scalar by scalar.
bool eachScalarIsAGrapheme(QStringView text);
bool isAlphabetic(char32_t c);
bool hasNumericType(char32_t c);
} // namespace detail

inline bool isLetter(char32_t c)
{
    if (c < 0x80)
        return char32_t((c | 0x20) - u'a') < 26;
    return detail::isAlphabetic(c);
}

inline bool isNumber(char32_t c)
{
    if (c < 0x80)
        return char32_t(c - u'0') < 10;
    return detail::hasNumericType(c);
}

template <typename F> void forEachGrapheme(QStringView text, F &&f)
{
    if (detail::eachScalarIsAGrapheme(text)) {
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size;) {
            const qsizetype next =
                (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) ? i + 2 : i + 1;
            f(i, next);
            i = next;
        }
        return;
    }
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    for (qsizetype i = 1; i < bounds.size(); ++i)
        f(bounds[i - 1], bounds[i]);
}

} // namespace Text
