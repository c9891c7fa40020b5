#include "PalloCore/AI/ReadableText.h"

#include "PalloCore/Common/Text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/utrans.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace ReadableText {

bool isLineBreak(QChar c)
{
    const char16_t unit = c.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

bool isHorizontalSpace(QChar c) { return Text::isWhitespace(c.unicode()) && !isLineBreak(c); }

// --- The text as its reader sees it --------------------------------------------------------

int hexValue(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

bool isPercentEscape(QStringView text, qsizetype at)
{
    return at + 2 < text.size() && text[at] == u'%' && hexValue(text[at + 1]) >= 0 &&
           hexValue(text[at + 2]) >= 0;
}

// The character an HTML character reference at `at` ("&#64;", "&#x40;", "&amp;", "&eacute;")
// stands for, and the reference's length; 0 when none stands there.
std::pair<QString, qsizetype> characterReference(QStringView text, qsizetype at)
{
    constexpr qsizetype longest = 12;
    const qsizetype end = text.sliced(at, std::min(longest, text.size() - at)).indexOf(u';');
    if (end < 3)
        return {};
    const QStringView name = text.sliced(at + 1, end - 1);
    const qsizetype length = end + 1;
    if (name.front() == u'#') {
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        bool ok = false;
        const uint value = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return {};
        const char32_t scalar = value;
        return {QString::fromUcs4(&scalar, 1), length};
    }
    static const std::array<std::pair<QStringView, QStringView>, 20> named{{
        {u"amp", u"&"},       {u"lt", u"<"},     {u"gt", u">"},     {u"quot", u"\""}, {u"apos", u"'"},
        {u"nbsp", u"\u00A0"}, {u"commat", u"@"}, {u"period", u"."}, {u"plus", u"+"},  {u"lowbar", u"_"},
        {u"hyphen", u"-"},    {u"szlig", u"ß"},  {u"aelig", u"æ"},  {u"AElig", u"Æ"}, {u"oslash", u"ø"},
        {u"Oslash", u"Ø"},    {u"eth", u"ð"},    {u"thorn", u"þ"},  {u"num", u"#"},   {u"sol", u"/"},
    }};
    for (const auto &[key, value] : named) {
        if (name == key)
            return {value.toString(), length};
    }
    // A letter and its accent ("eacute", "Ouml"), composed later.
    static const std::array<std::pair<QStringView, char16_t>, 8> accents{{
        {u"acute", u'\u0301'},
        {u"grave", u'\u0300'},
        {u"circ", u'\u0302'},
        {u"tilde", u'\u0303'},
        {u"uml", u'\u0308'},
        {u"ring", u'\u030A'},
        {u"cedil", u'\u0327'},
        {u"caron", u'\u030C'},
    }};
    const char16_t letter = name.front().unicode();
    if ((letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z')) {
        for (const auto &[key, mark] : accents) {
            if (name.sliced(1) == key)
                return {QString(QChar(letter)) + QChar(mark), length};
        }
    }
    return {};
}

// `text` decoded: percent-encoded UTF-8 ("Ren%C3%A9e") and HTML character references. In a URL's
// query a "+" between two letters is the space it stands for ("?q=Renee+Angstrom").
QString decoded(const QString &text)
{
    const bool query = text.contains(u'=') && text.contains(u'+');
    if (!text.contains(u'%') && !text.contains(u'&') && !query)
        return text;
    QString out;
    out.reserve(text.size());
    const QStringView view = text;
    const qsizetype size = view.size();
    for (qsizetype at = 0; at < size;) {
        // Up to the next character that may begin something to decode, copied as it stands.
        qsizetype next = at;
        while (next < size && view[next] != u'%' && view[next] != u'&' && view[next] != u'+')
            ++next;
        out.append(view.sliced(at, next - at));
        at = next;
        if (at == size)
            break;
        const QChar c = view[at];
        if (c == u'%' && isPercentEscape(view, at)) {
            QByteArray bytes;
            qsizetype end = at;
            for (; isPercentEscape(view, end); end += 3)
                bytes.append(char(hexValue(view[end + 1]) * 16 + hexValue(view[end + 2])));
            const QString characters = QString::fromUtf8(bytes);
            out.append(characters.contains(QChar::ReplacementCharacter) ? view.sliced(at, end - at)
                                                                        : QStringView(characters));
            at = end;
            continue;
        }
        if (c == u'&') {
            if (const auto [character, length] = characterReference(view, at); length > 0) {
                out.append(character);
                at += length;
                continue;
            }
        }
        if (c == u'+' && query && !out.isEmpty() && out.back().isLetter() && at + 1 < size &&
            (view[at + 1].isLetter() || isPercentEscape(view, at + 1))) {
            // In a query: a "?" or "=" since the last space.
            qsizetype chunk = out.size();
            while (chunk > 0 && !Text::isWhitespace(out[chunk - 1].unicode()))
                --chunk;
            const QStringView before = QStringView(out).sliced(chunk);
            if (before.contains(u'?') || before.contains(u'=')) {
                out.append(u' ');
                ++at;
                continue;
            }
        }
        out.append(c);
        ++at;
    }
    return out;
}

// The Latin letter a small capital ("ʀ") stands for; 0 for any other character.
char16_t smallCapital(char32_t c)
{
    static const std::array<std::pair<char32_t, char16_t>, 25> capitals{{
        {0x1D00, u'a'}, {0x0299, u'b'}, {0x1D04, u'c'}, {0x1D05, u'd'}, {0x1D07, u'e'},
        {0xA730, u'f'}, {0x0262, u'g'}, {0x029C, u'h'}, {0x026A, u'i'}, {0x1D0A, u'j'},
        {0x1D0B, u'k'}, {0x029F, u'l'}, {0x1D0D, u'm'}, {0x0274, u'n'}, {0x1D0F, u'o'},
        {0x1D18, u'p'}, {0xA7AF, u'q'}, {0x0280, u'r'}, {0xA731, u's'}, {0x1D1B, u't'},
        {0x1D1C, u'u'}, {0x1D20, u'v'}, {0x1D21, u'w'}, {0x028F, u'y'}, {0x1D22, u'z'},
    }};
    for (const auto &[capital, letter] : capitals) {
        if (capital == c)
            return letter;
    }
    return 0;
}

const USpoofChecker *spoofChecker()
{
    static const std::unique_ptr<USpoofChecker, void (*)(USpoofChecker *)> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker *made = uspoof_open(&status);
        if (U_FAILURE(status))
            made = nullptr;
        return std::unique_ptr<USpoofChecker, void (*)(USpoofChecker *)>(made, [](USpoofChecker *c) {
            if (c)
                uspoof_close(c);
        });
    }();
    return checker.get();
}

// The ASCII letter that `c`, a letter outside ASCII, looks like: a small capital, or a letter of
// another alphabet ("р", "Α") by Unicode's confusables; 0 when it looks like none.
char16_t lookAlike(char32_t c)
{
    if (const char16_t letter = smallCapital(c))
        return letter;
    const USpoofChecker *checker = spoofChecker();
    if (!checker)
        return 0;
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
    UChar skeleton[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = uspoof_getSkeleton(checker, 0, source, length, skeleton, 8, &status);
    if (U_FAILURE(status) || size != 1)
        return 0;
    const char16_t unit = skeleton[0];
    if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'))
        return unit;
    return smallCapital(unit);
}

// `run`, written in another script than Latin, transliterated to Latin by ICU ("Рене" →
// "Rene"), with only its letters, marks and spaces kept (transliterations mark some sounds with
// apostrophes or hyphens). The transliterator is made once, on first use, and shared under a
// lock: it is slow to make.
QString transliterated(QStringView run)
{
    static std::mutex guard;
    static UTransliterator *toLatin = [] {
        UErrorCode status = U_ZERO_ERROR;
        UTransliterator *made = utrans_openU(u"Any-Latin", -1, UTRANS_FORWARD, nullptr, 0, nullptr, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    if (!toLatin)
        return run.toString();
    std::u16string buffer(reinterpret_cast<const char16_t *>(run.utf16()), std::size_t(run.size()));
    int32_t length = int32_t(buffer.size());
    int32_t limit = length;
    UErrorCode status = U_ZERO_ERROR;
    {
        const std::scoped_lock lock(guard);
        for (int attempt = 0; attempt < 2; ++attempt) {
            buffer.resize(std::size_t(std::max<int32_t>(length * 4 + 16, int32_t(buffer.size()))));
            length = int32_t(run.size());
            limit = length;
            std::copy(run.utf16(), run.utf16() + run.size(), buffer.begin());
            status = U_ZERO_ERROR;
            utrans_transUChars(toLatin, reinterpret_cast<UChar *>(buffer.data()), &length,
                               int32_t(buffer.size()), 0, &limit, &status);
            if (status != U_BUFFER_OVERFLOW_ERROR)
                break;
            buffer.resize(std::size_t(length) * 2 + 16);
        }
    }
    if (U_FAILURE(status))
        return run.toString();
    QString latin;
    latin.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = buffer[std::size_t(i)];
        if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(buffer[std::size_t(i) + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), buffer[std::size_t(++i)]);
        const bool modifier = c >= 0x02B0 && c <= 0x02FF;
        if ((QChar::isLetter(c) && !modifier) || QChar::isMark(c) || c == u' ')
            latin.append(QString::fromUcs4(&c, 1));
    }
    return latin;
}

bool isScriptNeutral(UScriptCode script) { return script == USCRIPT_COMMON || script == USCRIPT_INHERITED; }

UScriptCode scriptOf(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
    return U_SUCCESS(status) ? script : USCRIPT_COMMON;
}

char32_t scalarAt(QStringView text, qsizetype at, qsizetype *length)
{
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text[at].unicode(), text[at + 1].unicode());
    }
    *length = 1;
    return text[at].unicode();
}

// Whether the word around [begin, end) of `text` holds a Latin letter.
bool inLatinWord(QStringView text, qsizetype begin, qsizetype end)
{
    const auto latin = [](QChar c) {
        return (c.unicode() < 0x250 && c.isLetter()) ||
               (c.isLetter() && scriptOf(c.unicode()) == USCRIPT_LATIN);
    };
    for (qsizetype at = begin - 1; at >= 0 && (text[at].isLetter() || text[at].isMark()); --at) {
        if (latin(text[at]))
            return true;
    }
    for (qsizetype at = end; at < text.size() && (text[at].isLetter() || text[at].isMark()); ++at) {
        if (latin(text[at]))
            return true;
    }
    return false;
}

// `plain` (NFKC, without format characters) with the rest of what hides or disguises a name
// undone: default-ignorable characters (fillers such as "ㅤ", the grapheme joiner) left out,
// small capitals and other alphabets' look-alike letters inside a Latin word written as the
// Latin letters, and the words of other scripts transliterated to Latin (a space between two
// scripts written without one, as Japanese is). `transliterated` receives the stretches of the
// result that were transliterated.
QString inLatinLetters(const QString &plain, QList<std::pair<qsizetype, qsizetype>> &transliterated)
{
    if (std::all_of(plain.cbegin(), plain.cend(), [](QChar c) { return c.unicode() < 0x250; }))
        return plain;
    const QStringView text = plain;
    QString out;
    out.reserve(plain.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = 1;
        const char32_t c = scalarAt(text, at, &length);
        if (c < 0x250) {
            qsizetype next = at + 1;
            while (next < text.size() && text[next].unicode() < 0x250)
                ++next;
            out.append(text.sliced(at, next - at));
            at = next;
            continue;
        }
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            at += length;
            continue;
        }
        const UScriptCode script = QChar::isLetter(c) ? scriptOf(c) : USCRIPT_COMMON;
        if (isScriptNeutral(script) || script == USCRIPT_LATIN || inLatinWord(text, at, at + length)) {
            const char16_t letter = QChar::isLetter(c) ? lookAlike(c) : 0;
            if (letter)
                out.append(QChar(letter));
            else
                out.append(text.sliced(at, length));
            at += length;
            continue;
        }
        // A run of this script's letters, with the marks, neutral letters and spaces between them.
        qsizetype end = at + length;
        for (qsizetype next = end; next < text.size();) {
            qsizetype size = 1;
            const char32_t d = scalarAt(text, next, &size);
            if (isHorizontalSpace(text[next])) {
                next += size;
                continue;
            }
            const bool belongs =
                QChar::isMark(d) ||
                (QChar::isLetter(d) && (scriptOf(d) == script || isScriptNeutral(scriptOf(d))));
            if (!belongs || d < 0x80)
                break;
            next += size;
            end = next;
        }
        if (!out.isEmpty() && (out.back().isLetter() || out.back().isMark()))
            out.append(u' ');
        const qsizetype begin = out.size();
        out.append(ReadableText::transliterated(text.sliced(at, end - at)));
        transliterated.append({begin, out.size()});
        at = end;
        if (at < text.size() && (text[at].isLetter() || text[at].isMark()))
            out.append(u' ');
    }
    return out;
}

// The consonants of a folded word, by which a word transliterated from another script is
// compared with a name: vowels and the letters that write them in other scripts ("w", "y", "h")
// left out, the letters one script's transliteration writes for another's sound made one ("g",
// "k", "c", "q", "j"; "l" and "r"; "b" and "v"; "ph" and "f"; "mp" and "nt" at the start, as
// Greek writes "b" and "d"), and doubled letters written once. "renee angstrom", "rene angstrem" (Russian)
// and "rune ongusutoromu" (Japanese) have the same consonants.
QString looseKey(QStringView folded)
{
    QString key;
    QStringView word = folded;
    if (word.startsWith(u"mp")) {
        key.append(u'b');
        word = word.sliced(2);
    } else if (word.startsWith(u"nt")) {
        key.append(u'd');
        word = word.sliced(2);
    }
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = word[i].unicode();
        const char16_t next = i + 1 < word.size() ? word[i + 1].unicode() : 0;
        if (c == u'p' && next == u'h') {
            c = u'f';
            ++i;
        }
        switch (c) {
        case u'a':
        case u'e':
        case u'i':
        case u'o':
        case u'u':
        case u'y':
        case u'w':
        case u'h':
            continue;
        case u'g':
        case u'c':
        case u'q':
        case u'j':
            c = u'k';
            break;
        case u'l':
            c = u'r';
            break;
        case u'v':
            c = u'b';
            break;
        case u'x':
            key.append(u'k');
            c = u's';
            break;
        default:
            if (c < u'a' || c > u'z')
                continue;
        }
        if (key.isEmpty() || key.back() != c)
            key.append(QChar(c));
    }
    return key;
}

} // namespace ReadableText
