/*
 * Cleans, segments, folds and compares UTF-16 text with Qt and ICU. Whitespace and control filters
 * work on single units, while folding joins surrogate pairs into scalars first. Search folding
 * sends a scalar through cheap shortcuts, then a table, then the full ICU path in
 * appendFoldedScalar, and composes to NFC once at the end if some scalar asked for it. Name
 * folding builds on that: format characters out, NFKC, search folding, then vowel spellings
 * merged. ICU failures are not reported; the code falls back to its input or to counting UTF-16
 * units. Break iterators and collators are cached per thread.
 */
#include "PalloCore/Common/Text.h"

#include "PalloCore/Common/PerThread.h"
#include "PalloCore/Common/TextFoldTable.h"

#include <QHash>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// One character break iterator per thread; ubrk_open loads rules, setText is cheap.
struct BreakIteratorDeleter {
    void operator()(UBreakIterator *it) const { ubrk_close(it); }
};

// Returns this thread's shared iterator set to `text`, or null if ICU fails. The iterator reads
// the caller's buffer in place, so `text` must outlive its use, and the next call on the same
// thread points the same iterator elsewhere. Finish one walk before starting another.
UBreakIterator *characterBreaks(QStringView text)
{
    static PerThread<std::unique_ptr<UBreakIterator, BreakIteratorDeleter>> iterators;
    std::unique_ptr<UBreakIterator, BreakIteratorDeleter> &iterator = iterators.local();
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        // Leaving the slot empty after a failure makes the next call on this thread try to open
        // the rules again.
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
bool isSimpleText(QStringView text)
{
    // One pass without ICU. Any CR gives up the shortcut, even one without an LF after it, which
    // only costs the slower path.
    for (QChar c : text) {
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    }
    return true;
}

bool isCLocale(const QLocale &locale) { return locale.language() == QLocale::C; }

// --- Search folding ----------------------------------------------------------------------------

const UNormalizer2 *normalizer(const UNormalizer2 *(*get)(UErrorCode *))
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns these instances as shared singletons, so they are kept as plain pointers and not
    // closed.
    const UNormalizer2 *instance = get(&status);
    return U_SUCCESS(status) ? instance : nullptr;
}

const UNormalizer2 *nfdNormalizer()
{
    // Fetched once, on first use, with the thread-safe initialisation of a local static. A failure
    // is kept as null for the life of the process, so callers test the pointer.
    static const UNormalizer2 *const instance = normalizer(unorm2_getNFDInstance);
    return instance;
}

const UNormalizer2 *nfkdNormalizer()
{
    static const UNormalizer2 *const instance = normalizer(unorm2_getNFKDInstance);
    return instance;
}

const UNormalizer2 *nfkcNormalizer()
{
    static const UNormalizer2 *const instance = normalizer(unorm2_getNFKCInstance);
    return instance;
}

const UNormalizer2 *nfcNormalizer()
{
    static const UNormalizer2 *const instance = normalizer(unorm2_getNFCInstance);
    return instance;
}

// Looks only at the wide and narrow decomposition types, so full-width "Ａ" (U+FF21) qualifies
// while other compatibility forms such as the circled "①" do not and keep their shape.
bool isWidthVariant(char32_t c)
{
    const int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
    return type == U_DT_WIDE || type == U_DT_NARROW;
}

// A mark removed by folding: every nonspacing mark (accents, Arabic hamza and madda, Hebrew points)
// except viramas (combining class 9), which is how Indic scripts spell conjuncts, and the variation
// selectors U+FE00–U+FE0F.
bool isFoldedDiacritic(char32_t c)
{
    if (c >= 0xFE00 && c <= 0xFE0F)
        return true;
    const auto scalar = static_cast<UChar32>(c);
    return u_charType(scalar) == U_NON_SPACING_MARK && u_getCombiningClass(scalar) != 9;
}

// Scalars that fold to themselves: CJK ideographs (extension A and the unified block) and
// precomposed Hangul syllables.
bool foldsToItself(char32_t c) { return (c >= 0x3400 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7A4); }

} // namespace

// Folds one scalar in stages, each reading the buffer of the one before: width form, case folding,
// canonical decomposition, then marks dropped and the rest lower-cased. "É" becomes "é", then "e"
// plus U+0301, and "e" is appended. Returns true if the appended text may still compose with what
// precedes it; the caller must then run NFC, which is not done here.
bool TextFolding::appendFoldedScalar(char32_t c, bool width, QString &out)
{
    UChar source[32];
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfkd = nfkdNormalizer();
    if (width && nfkd && isWidthVariant(c))
        length = unorm2_getDecomposition(nfkd, static_cast<UChar32>(c), source, 32, &status);
    // Reached with length 0 when no width mapping applies, or after a failed lookup. The scalar
    // itself, one or two units, then becomes the source, so the later stages have input in either
    // case.
    if (length <= 0 || U_FAILURE(status)) {
        length = 0;
        U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
    }
    UChar caseFolded[64];
    status = U_ZERO_ERROR;
    int32_t foldedLength = u_strFoldCase(caseFolded, 64, source, length, U_FOLD_CASE_DEFAULT, &status);
    // A failed stage hands its input on unchanged. The buffers grow from 32 to 64 to 128 units, so
    // these copies fit.
    if (U_FAILURE(status)) {
        std::copy(source, source + length, caseFolded);
        foldedLength = length;
    }
    UChar decomposed[128];
    status = U_ZERO_ERROR;
    const UNormalizer2 *nfd = nfdNormalizer();
    int32_t decomposedLength =
        nfd ? unorm2_normalize(nfd, caseFolded, foldedLength, decomposed, 128, &status) : -1;
    if (!nfd || U_FAILURE(status)) {
        std::copy(caseFolded, caseFolded + foldedLength, decomposed);
        decomposedLength = foldedLength;
    }
    const UNormalizer2 *nfc = nfcNormalizer();
    bool mayCompose = false;
    for (int32_t i = 0; i < decomposedLength;) {
        UChar32 scalar;
        U16_NEXT(decomposed, i, decomposedLength, scalar);
        if (isFoldedDiacritic(static_cast<char32_t>(scalar)))
            continue;
        // Case folding does not always end in lower case: small Cherokee letters fold to capitals.
        // This step brings them back, so the result is lower case throughout.
        scalar = u_tolower(scalar);
        // No boundary before a scalar means NFC may join it to its predecessor, as the jamo U+1100
        // and U+1161 join into U+AC00. Noting it here spares most texts the normalisation pass.
        if (nfc && !unorm2_hasBoundaryBefore(nfc, scalar))
            mayCompose = true;
        if (U_IS_BMP(scalar)) {
            out.append(QChar(char16_t(scalar)));
        } else {
            out.append(QChar(U16_LEAD(scalar)));
            out.append(QChar(U16_TRAIL(scalar)));
        }
    }
    return mayCompose;
}

namespace Text {

bool isWhitespace(char32_t c)
{
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    // The remaining ASCII characters are settled here without a property lookup.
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
    // The `begin < end` test stops the scan on a blank text; begin then equals end, the second
    // loop does not run and the result is empty.
    while (begin < end && isWhitespace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isWhitespace(text.at(end - 1).unicode()))
        --end;
    // Nothing to cut, so the same string is returned and shares its data instead of being copied.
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
            // A space is only noted here and written when a later character arrives, so trailing
            // white space leaves none. The isEmpty test does the same for leading white space: "
            // a \n b " gives "a b".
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

bool isHiddenControl(char32_t c)
{
    if (c < 0x20)
        return c != u'\t' && c != u'\n';
    return (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool isOneLine(QStringView text)
{
    // Every hidden control is in the BMP, so a look at each UTF-16 unit is exact.
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t unit = c.unicode();
        // isHiddenControl lets tab and line feed pass, so both are tested separately.
        return unit == u'\t' || unit == u'\n' || isHiddenControl(unit);
    });
}

QString withoutHiddenControls(const QString &text)
{
    const auto hidden = [](QChar c) { return isHiddenControl(c.unicode()); };
    const auto first = std::find_if(text.cbegin(), text.cend(), hidden);
    if (first == text.cend())
        return text;
    QString result;
    result.reserve(text.size());
    result.append(QStringView(text.cbegin(), first));
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t unit = it->unicode();
        if (!isHiddenControl(unit)) {
            result.append(*it);
        } else if (unit == u'\r') {
            // A CR before an LF writes nothing, because the LF is copied on the next turn.
            // "a\r\nb" and "a\rb" both become "a\nb". The end test must come first, as it guards
            // the read of it[1].
            if (it + 1 == text.cend() || it[1] != u'\n')
                result.append(u'\n');
        } else if (unit == 0x0B || unit == 0x0C || unit == 0x85 || unit == 0x2028 || unit == 0x2029) {
            // Hidden controls that match neither branch fall through and are dropped.
            result.append(u'\n');
        }
    }
    return result;
}

qsizetype graphemeCount(QStringView text)
{
    if (isSimpleText(text))
        return text.size();
    UBreakIterator *it = characterBreaks(text);
    // Without an iterator, each UTF-16 unit counts as one character.
    if (!it)
        return text.size();
    qsizetype count = 0;
    ubrk_first(it);
    // Each step lands on the end of one cluster, so the steps are the count. "a\r\nb" stops at 1,
    // 3 and 4, which gives 3.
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
        // Fewer than n clusters, so the whole text is the prefix. Otherwise `end` holds the end of
        // the n-th cluster: for "a\r\nb" and n = 2 the stops are 1 and 3, and left(3) keeps the CR
        // LF pair whole.
        if (next == UBRK_DONE)
            return text;
        end = next;
    }
    return text.left(end);
}

namespace detail {

// Lets forEachGrapheme step by scalar and skip the break iterator and the list of bounds. A false
// answer costs only speed, but a wrong true would split a cluster.
bool eachScalarIsAGrapheme(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            if (unit == u'\r')
                return false;
            continue;
        }
        char32_t c = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(unit, text[++i].unicode());
        const int kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
        // Between scalars of these three classes there is always a cluster break. Everything that
        // joins a neighbour, such as marks, joiners, jamo and regional indicators, has another
        // class.
        if (kind != U_GCB_OTHER && kind != U_GCB_CONTROL && kind != U_GCB_LF)
            return false;
    }
    return true;
}

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool hasNumericType(char32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace detail

QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> bounds{0};
    if (text.isEmpty())
        return bounds;
    UBreakIterator *it = characterBreaks(text);
    if (!it) {
        // Same fallback as in graphemeCount: each unit is its own cluster, and the last bound is
        // still text.size().
        for (qsizetype i = 1; i <= text.size(); ++i)
            bounds.append(i);
        return bounds;
    }
    ubrk_first(it);
    for (int32_t next = ubrk_next(it); next != UBRK_DONE; next = ubrk_next(it))
        bounds.append(next);
    return bounds;
}

QString searchFolded(QStringView text, Folding folding)
{
    QString out;
    appendSearchFolded(text, out, folding);
    return out;
}

// Until the final truncate, `out` is longer than its content and `end` marks where the content
// stops. `text` must not view the buffer of `out`, which resizing may move.
void appendSearchFolded(QStringView text, QString &out, Folding folding)
{
    const bool width = folding == Folding::caseDiacriticsAndWidth;
    const qsizetype start = out.size();
    const qsizetype size = text.size();
    const char16_t *source = text.utf16();
    // Written through a pointer into room made ahead; most scalars fold to one unit.
    qsizetype end = start;
    out.resize(start + size + 8);
    char16_t *target = reinterpret_cast<char16_t *>(out.data());
    const auto makeRoom = [&](qsizetype units) {
        // Grows at least twofold and fetches `target` again, since resizing may move the data. Ten
        // "ß" with an empty `out` start with 18 units; the tenth needs 20, so the size becomes
        // max(36, 28) = 36.
        if (end + units > out.size()) {
            out.resize(std::max(out.size() * 2, end + units + 8));
            target = reinterpret_cast<char16_t *>(out.data());
        }
    };
    bool mayCompose = false;
    // A leading run of ASCII, often the whole text, needs no room checks: there is room for
    // one unit per source unit.
    qsizetype i = 0;
    for (; i < size && source[i] < 0x80; ++i) {
        const char16_t unit = source[i];
        target[end++] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
    }
    for (; i < size; ++i) {
        const char16_t unit = source[i];
        if (unit < 0x80) {
            makeRoom(1);
            target[end++] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
            continue;
        }
        char32_t c = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(source[i + 1]))
            c = QChar::surrogateToUcs4(unit, source[++i]);
        // Skips the lookup and keeps Hangul syllables from being split into jamo and composed
        // again. Both ranges lie in the BMP, so one unit is enough.
        if (foldsToItself(c)) {
            makeRoom(1);
            target[end++] = char16_t(c);
            continue;
        }
        const TextFolding::Entry *entry = TextFolding::tableEntry(c, width);
        // A missing entry, or one marked tooLong, goes on to the full folding below.
        if (entry && !entry->tooLong) {
            makeRoom(entry->size);
            for (quint8 k = 0; k < entry->size; ++k)
                target[end++] = entry->units[k];
            mayCompose = mayCompose || entry->mayCompose;
            continue;
        }
        // Folded into a string of its own, because appending to `out` would land after the spare
        // room rather than at `end`.
        QString folded;
        if (TextFolding::appendFoldedScalar(c, width, folded))
            mayCompose = true;
        makeRoom(folded.size());
        for (QChar folded16 : std::as_const(folded))
            target[end++] = folded16.unicode();
    }
    out.truncate(end);
    if (mayCompose) {
        // Only the part added by this call is composed; what `out` held before stays untouched and
        // does not join with it.
        const QString tail = out.sliced(start).normalized(QString::NormalizationForm_C);
        out.truncate(start);
        out.append(tail);
    }
}

QString withoutFormatCharacters(QStringView text)
{
    // Every format character lies above U+00AC.
    const auto plain = [](QChar c) { return c.unicode() < 0xAD; };
    if (std::all_of(text.begin(), text.end(), plain))
        return text.toString();
    // Copied a run at a time, between the characters left out.
    QString out;
    qsizetype kept = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0xAD)
            continue;
        // `begin` stays on the high surrogate while i moves to the low one, so the run copied
        // below ends before the pair and `kept` starts after it.
        const qsizetype begin = i;
        if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR)
            continue;
        if (out.isEmpty())
            out.reserve(size);
        out.append(text.sliced(kept, begin - kept));
        kept = i + 1;
    }
    // `kept` is one past the last character left out, so 0 means none was. For "a", U+00AD, "b" it
    // becomes 2: "a" was copied in the loop and "b" follows below.
    if (kept == 0)
        return text.toString();
    out.append(text.sliced(kept));
    return out;
}

QString namePlain(QStringView text)
{
    // Format characters go first, so that letters and marks they stood between become neighbours
    // and NFKC can compose them.
    QString plain = withoutFormatCharacters(text);
    const UNormalizer2 *nfkc = nfkcNormalizer();
    const auto *source = reinterpret_cast<const UChar *>(plain.utf16());
    const auto length = static_cast<int32_t>(plain.size());
    UErrorCode status = U_ZERO_ERROR;
    // Text already in NFKC needs no second buffer. isNormalized runs before the status is read, so
    // its own failure also ends here.
    if (!nfkc || unorm2_isNormalized(nfkc, source, length, &status) || U_FAILURE(status))
        return plain;
    status = U_ZERO_ERROR;
    // This call only measures. ICU reports the missing buffer as an overflow, which counts as a
    // failure code, so the next test exempts it. The status must be reset before the real call,
    // because ICU functions do nothing when entered with a failure.
    const int32_t needed = unorm2_normalize(nfkc, source, length, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return plain;
    QString composed(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    unorm2_normalize(nfkc, source, length, reinterpret_cast<UChar *>(composed.data()), needed, &status);
    // A buffer of exactly `needed` units leaves ICU no room for a terminator; that is a warning,
    // which U_SUCCESS accepts.
    return U_SUCCESS(status) ? composed : plain;
}

QString nameFolded(QStringView text)
{
    QString folded = searchFolded(namePlain(text));
    char16_t *units = reinterpret_cast<char16_t *>(folded.data());
    qsizetype end = 0;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char16_t c = units[i];
        // These letters have no canonical decomposition, so search folding leaves them whole. They
        // are replaced before the vowel test, so "ø" followed by "e" also ends as "o".
        if (c == u'\u00F8' || c == u'\u0153') // ø, œ
            c = u'o';
        else if (c == u'\u00E6') // æ
            c = u'a';
        // "ae", "oe", "ue" and "aa" as one vowel.
        const char16_t before = end > 0 ? units[end - 1] : 0;
        // `before` is the last unit kept, not the last one read, so a whole run shrinks: "aae"
        // gives "a". "Aangstroem" arrives as "aangstroem", loses its second "a" and the "e" after
        // "o", and ends as "angstrom".
        if ((c == u'e' && (before == u'a' || before == u'o' || before == u'u')) || (c == u'a' && before == u'a'))
            continue;
        // Writes in place; `end` never passes i, so no unit is overwritten before it is read.
        units[end++] = c;
    }
    folded.truncate(end);
    return folded;
}

QString caseAndWidthFolded(QStringView text)
{
    std::u16string widened;
    widened.reserve(std::size_t(text.size()));
    const UNormalizer2 *nfkd = nfkdNormalizer();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        UChar decomposed[32];
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        // Only width variants are decomposed, so accents and other compatibility forms are kept,
        // unlike in namePlain.
        if (nfkd && isWidthVariant(c))
            length = unorm2_getDecomposition(nfkd, static_cast<UChar32>(c), decomposed, 32, &status);
        if (length <= 0 || U_FAILURE(status)) {
            length = 0;
            U16_APPEND_UNSAFE(decomposed, length, static_cast<UChar32>(c));
        }
        widened.append(reinterpret_cast<const char16_t *>(decomposed), std::size_t(length));
    }
    const auto *source = reinterpret_cast<const UChar *>(widened.data());
    const auto sourceLength = int32_t(widened.size());
    UErrorCode status = U_ZERO_ERROR;
    // Measures first, since case folding can lengthen the text ("ß" to "ss"). The overflow status
    // is expected and cleared; the check after the second call decides.
    const int32_t needed = u_strFoldCase(nullptr, 0, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
    QString folded(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), needed, source, sourceLength, U_FOLD_CASE_DEFAULT,
                  &status);
    if (U_FAILURE(status))
        folded = QString::fromStdU16String(widened);
    // Width mapping can leave pairs that belong together: half-width U+FF76 U+FF9E becomes U+30AB
    // U+3099, which NFC joins into U+30AC.
    return folded.normalized(QString::NormalizationForm_C);
}

QString lowercased(const QString &text) { return text.toLower(); }

QString uppercased(const QString &text) { return text.toUpper(); }

QString nfc(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

QCollator nameCollator(const QLocale &locale)
{
    QCollator collator(isCLocale(locale) ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    // Digit runs compare by value, so "file 2" sorts before "file 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

int compareNames(const QString &a, const QString &b, const QLocale &locale)
{
    static PerThread<QHash<QString, QCollator>> collatorsOfThreads;
    QHash<QString, QCollator> &collators = collatorsOfThreads.local();
    // The language number keeps apart locales whose names agree but whose languages differ, so
    // they do not share a collator.
    const QString key = locale.bcp47Name() + u'|' + QString::number(int(locale.language()));
    auto it = collators.find(key);
    // A collator is built on the first comparison for a locale on this thread and reused
    // afterwards; entries are not removed here.
    if (it == collators.end())
        it = collators.insert(key, nameCollator(locale));
    return it->compare(a, b);
}

} // namespace Text
