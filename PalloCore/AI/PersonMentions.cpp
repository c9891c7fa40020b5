#include "PalloCore/AI/PersonMentions.h"
#include "PalloCore/AI/ReadableText.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/SearchIndex.h"


#include <algorithm>
#include <array>
#include <memory>

namespace {
using ReadableText::isHorizontalSpace;
using ReadableText::isLineBreak;
using ReadableText::decoded;
using ReadableText::inLatinLetters;
using ReadableText::looseKey;

constexpr qsizetype kPhoneDigits = 7;
constexpr int kMiddleNames = 2;
constexpr int kListedNames = 8;
// An ending a family name of kEndingFrom letters or more may take: a case ending, a plural.
constexpr qsizetype kEndingFrom = 4;
constexpr qsizetype kEndingLetters = 4;
// A family name of this many letters or more is found with one letter wrong after the given name.
constexpr qsizetype kMisspeltFrom = 6;
// The local part of an e-mail address is looked for as a handle from this many characters on.
constexpr qsizetype kHandleFrom = 4;
// The words a field list or a JSON object may hold between the given and the family name's field.
constexpr qsizetype kFieldWords = 10;

QStringList foldedWords(const QString &text)
{
    QStringList words = SearchIndex::tokenize(Text::namePlain(text));
    for (QString &word : words)
        word = Text::nameFolded(word);
    return words;
}

// What a phone number is written with between its digits; a line break ends it.
bool joinsDigits(QChar c)
{
    switch (c.unicode()) {
    case u'+':
    case u'-':
    case u'.':
    case u'/':
    case u'(':
    case u')':
    case u'\u2010': // hyphen
    case u'\u2011': // non-breaking hyphen
    case u'\u2012': // figure dash
    case u'\u2013': // en dash
    case u'\u2212': // minus
    case u'\u2014': // em dash
    case u'\u00B7': // middle dot
    case u'\u2022': // bullet
    case u'\u2027': // hyphenation point
    case u'\u30FB': // katakana middle dot
    case u'\uFF65': // half-width katakana middle dot
    case u'_':
    case u'~':
        return true;
    default:
        return Text::isWhitespace(c.unicode()) && !isLineBreak(c);
    }
}

// The digits of `text`, in order, as ASCII digits.
QString digitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (const int digit = c.digitValue(); digit >= 0)
            digits.append(QChar(char16_t(u'0' + digit)));
    }
    return digits;
}

QStringView withoutLeadingZeros(QStringView digits)
{
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits[zeros] == u'0')
        ++zeros;
    return digits.sliced(zeros);
}

// The length of the country calling code that `digits` begin with (ITU-T E.164: no code begins
// another, so its first two digits tell its length), or 0 when they cannot begin one.
qsizetype countryCodeLength(QStringView digits)
{
    if (digits.size() < 2 || digits[0] == u'0')
        return 0;
    const int first = digits[0].unicode() - u'0';
    const int second = digits[1].unicode() - u'0';
    qsizetype length = 3;
    switch (first) {
    case 1:
    case 7:
        length = 1;
        break;
    case 2:
        length = second == 0 || second == 7 ? 2 : 3;
        break;
    case 3:
        length = second <= 4 || second == 6 || second == 9 ? 2 : 3;
        break;
    case 4:
        length = second != 2 ? 2 : 3;
        break;
    case 5:
        length = second >= 1 && second <= 8 ? 2 : 3;
        break;
    case 6:
        length = second <= 6 ? 2 : 3;
        break;
    case 8:
        length = second == 1 || second == 2 || second == 4 || second == 6 ? 2 : 3;
        break;
    case 9:
        length = second <= 5 || second == 8 ? 2 : 3;
        break;
    default:
        break;
    }
    return digits.size() > length ? length : 0;
}

// The trunk prefixes other than "0" that a country's numbers are dialled with at home.
QStringView otherTrunkPrefix(QStringView countryCode)
{
    if (countryCode == u"7" || countryCode == u"375")
        return u"8";
    if (countryCode == u"36")
        return u"06";
    return {};
}

// Around an e-mail address: what may stand in one.
bool partOfAddress(QChar c)
{
    return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

// Apostrophes that are letters, so that a genitive written with one stays in the word
// ("Angstromʼs"); every other apostrophe separates words as punctuation does.
bool isLetterApostrophe(QChar c)
{
    switch (c.unicode()) {
    case u'\u02B9': // modifier letter prime
    case u'\u02BB': // modifier letter turned comma
    case u'\u02BC': // modifier letter apostrophe
    case u'\u02BD': // modifier letter reversed comma
    case u'\uA78C': // latin small letter saltillo
        return true;
    default:
        return false;
    }
}


qsizetype afterSpaces(QStringView text, qsizetype at)
{
    while (at < text.size() && isHorizontalSpace(text[at]))
        ++at;
    return at;
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && Text::isWhitespace(text[begin].unicode()))
        ++begin;
    while (end > begin && Text::isWhitespace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

bool isHyphen(QChar c) { return c == u'-' || c == u'\u2010'; }

// `plain` with every word split by a hyphen at the end of a line joined again: a letter, a
// hyphen, a line break (spaces around it), and the rest of the word in small letters
// ("Ang-\nstrom"). A hyphen before a capital stays: "Anna-\nLena" is two names.
QString joinedAtLineBreaks(const QString &plain)
{
    if (std::none_of(plain.cbegin(), plain.cend(), isLineBreak))
        return plain;
    QString joined;
    qsizetype copied = 0;
    for (qsizetype at = 1; at < plain.size(); ++at) {
        if (!isHyphen(plain[at]) || !plain[at - 1].isLetter())
            continue;
        qsizetype next = afterSpaces(plain, at + 1);
        if (next == plain.size() || !isLineBreak(plain[next]))
            continue;
        next += plain[next] == u'\r' && next + 1 < plain.size() && plain[next + 1] == u'\n' ? 2 : 1;
        next = afterSpaces(plain, next);
        if (next == plain.size() || !QChar::isLower(Text::firstScalar(QStringView(plain).sliced(next))))
            continue;
        joined.append(QStringView(plain).sliced(copied, at - copied));
        copied = next;
    }
    if (copied == 0)
        return plain;
    joined.append(QStringView(plain).sliced(copied));
    return joined;
}

// Whether `word` is written in capitals: no letter of it small, and some letter with a small form.
bool inCapitals(QStringView word)
{
    bool cased = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        if (word[i].isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(word[i].unicode(), word[i + 1].unicode());
            ++i;
        }
        if (QChar::isLower(c) || QChar::toUpper(c) != c)
            return false;
        cased = cased || QChar::toLower(c) != c;
    }
    return cased;
}

// Where the "@" (`separator` '@') or a dot ('.') of an e-mail address that may stand at `at` of
// `folded` ends: the character itself, or written as a word ("at", "dot") between spaces or in
// brackets ("[at]", "(dot)", "{at}", "<dot>"), spaces around it or not; -1 when none stands there.
qsizetype separatorEnd(QStringView folded, qsizetype at, QChar separator)
{
    if (at < folded.size() && folded[at] == separator)
        return at + 1;
    const QStringView word = separator == u'@' ? QStringView(u"at") : QStringView(u"dot");
    const qsizetype begin = afterSpaces(folded, at);
    if (begin == folded.size())
        return -1;
    const bool spaced = begin > at;
    const QStringView rest = folded.sliced(begin);
    constexpr QStringView opening = u"([{<";
    constexpr QStringView closing = u")]}>";
    if (const qsizetype bracket = opening.indexOf(rest.front()); bracket >= 0) {
        qsizetype inside = afterSpaces(folded, begin + 1);
        if (folded.sliced(inside).startsWith(word))
            inside += word.size();
        else if (inside < folded.size() && folded[inside] == separator)
            ++inside;
        else
            return -1;
        inside = afterSpaces(folded, inside);
        if (inside == folded.size() || folded[inside] != closing[bracket])
            return -1;
        return afterSpaces(folded, inside + 1);
    }
    if (!spaced)
        return -1;
    if (rest.startsWith(separator))
        return afterSpaces(folded, begin + 1);
    if (rest.startsWith(word) && rest.size() > word.size() && isHorizontalSpace(rest[word.size()]))
        return afterSpaces(folded, begin + word.size());
    return -1;
}

// The text as it is read for names: decoded(), without format characters and in NFKC, with words
// split by a hyphen at a line break joined, in Latin letters (inLatinLetters()).
QString readable(const QString &text, QList<std::pair<qsizetype, qsizetype>> &transliterated)
{
    return inLatinLetters(joinedAtLineBreaks(Text::namePlain(decoded(text))), transliterated);
}

} // namespace

QString PersonMentions::withShownOrder(const QString &text)
{
    if (!text.contains(QChar(0x202E)))
        return text;
    QString shown = text;
    for (qsizetype at = text.indexOf(QChar(0x202E)); at >= 0; at = text.indexOf(QChar(0x202E), at + 1)) {
        qsizetype end = at + 1;
        while (end < text.size() && text[end] != u'\u202C' && text[end] != u'\u2069' &&
               !isLineBreak(text[end]))
            ++end;
        const QList<uint> scalars = QStringView(text).sliced(at + 1, end - at - 1).toUcs4();
        shown.append(u'\n');
        for (auto it = scalars.crbegin(); it != scalars.crend(); ++it) {
            const char32_t scalar = *it;
            shown.append(QString::fromUcs4(&scalar, 1));
        }
    }
    return shown;
}

// A number is a run of digits and what joins them, perhaps after a "+"; a period or a slash with
// a space ends it. A line break ends it too, and the numbers are also read with line breaks
// joining digits as spaces do.
PersonMentions::Said::Said(const QString &text)
    : m_plain(readable(text, m_transliterated)), m_folded(Text::nameFolded(m_plain)),
      m_bounds(SearchIndex::tokenBounds(m_plain))
{
    for (const auto &[begin, end] : std::as_const(m_transliterated)) {
        for (const QString &word : SearchIndex::tokenize(QStringView(m_plain).sliced(begin, end - begin)))
            m_looseText += looseKey(Text::nameFolded(word)) + u' ';
    }

    // Runs of three letters or more, each alone and one space from the next.
    const QStringView plain = m_plain;
    const auto lone = [&](qsizetype k) {
        const auto [begin, end] = m_bounds[k];
        if (end - begin > 1 && !plain[begin].isHighSurrogate() && !plain[begin + 1].isMark())
            return false;
        const QStringView word = plain.sliced(begin, end - begin);
        return Text::isLetter(Text::firstScalar(word)) && Text::graphemeCount(word) == 1;
    };
    for (qsizetype k = 0; k < m_bounds.size(); ++k) {
        if (!lone(k))
            continue;
        qsizetype last = k;
        while (last + 1 < m_bounds.size() && m_bounds[last + 1].first - m_bounds[last].second == 1 &&
               isHorizontalSpace(plain[m_bounds[last].second]) && lone(last + 1))
            ++last;
        if (last - k >= 2) {
            QString letters;
            for (qsizetype j = k; j <= last; ++j)
                letters.append(plain.sliced(m_bounds[j].first, m_bounds[j].second - m_bounds[j].first));
            m_runs.append({k, last});
            m_runWords.append(Text::nameFolded(letters));
            m_spelledFolded += m_runWords.constLast() + u' ';
        }
        k = last;
    }

    const auto readNumbers = [this, &plain](bool acrossLines) {
        Number number;
        bool plus = false; // a "+" stands before the digits to come
        // Between the last digit and this character: a space, a period or a slash, a "+".
        bool space = false;
        bool stop = false;
        bool gapPlus = false;
        const auto close = [&] {
            if (!number.digits.isEmpty())
                m_numbers.append(number);
            number = {};
            plus = space = stop = gapPlus = false;
        };
        for (const QChar c : plain) {
            const char16_t unit = c.unicode();
            if (const int digit = unit < 0x80 ? (unit >= u'0' && unit <= u'9' ? unit - u'0' : -1) : c.digitValue();
                digit >= 0) {
                // ". " and " / " end a number: "… 45 67. 3 of us", "08-555 12 34 / 070-…".
                if (space && stop) {
                    const bool marked = gapPlus;
                    close();
                    plus = marked;
                }
                if (number.digits.isEmpty())
                    number.international = plus;
                number.digits.append(QChar(char16_t(u'0' + digit)));
                space = stop = gapPlus = false;
            } else if (!number.digits.isEmpty()) {
                if (joinsDigits(c) || (acrossLines && isLineBreak(c))) {
                    space = space || Text::isWhitespace(c.unicode());
                    stop = stop || c == u'.' || c == u'/';
                    gapPlus = gapPlus || c == u'+';
                } else {
                    close();
                }
            } else if (c == u'+') {
                plus = true;
            } else if (!(plus && joinsDigits(c) && Text::isWhitespace(c.unicode()))) {
                plus = false;
            }
        }
        close();
    };
    readNumbers(false);
    // Again across line breaks, when a line ends in a digit and the next begins with one.
    for (qsizetype at = plain.indexOf(u'\n'); at > 0; at = plain.indexOf(u'\n', at + 1)) {
        qsizetype before = at - 1;
        while (before > 0 && (isHorizontalSpace(plain[before]) || plain[before] == u'\r'))
            --before;
        const qsizetype after = afterSpaces(plain, at + 1);
        if (plain[before].isDigit() && after < plain.size() && plain[after].isDigit()) {
            readNumbers(true);
            break;
        }
    }
}

const PersonMentions::Said::Reading &PersonMentions::Said::written() const
{
    if (m_written)
        return *m_written;
    Reading &reading = m_written.emplace();
    reading.words.reserve(m_bounds.size());
    const QStringView plain = m_plain;
    qsizetype last = 0;
    qsizetype stretch = 0; // the first transliterated stretch that does not end before this word
    for (const auto &[begin, end] : m_bounds) {
        const QStringView word = plain.sliced(begin, end - begin);
        const qsizetype letters = Text::graphemeCount(word);
        const char32_t first = Text::firstScalar(word);
        reading.words.append({Text::nameFolded(word),
                              plain.sliced(last, begin - last),
                              letters,
                              letters > 1 && inCapitals(word),
                              QChar::isUpper(first) || QChar::isTitleCase(first),
                              {}});
        while (stretch < m_transliterated.size() && m_transliterated[stretch].second <= begin)
            ++stretch;
        if (stretch < m_transliterated.size() && m_transliterated[stretch].first <= begin)
            reading.words.back().loose = looseKey(reading.words.back().folded);
        last = end;
    }
    reading.tail = plain.sliced(last);
    return reading;
}

const PersonMentions::Said::Reading *PersonMentions::Said::spelledOut() const
{
    if (m_runs.isEmpty())
        return nullptr;
    if (m_spelledOut)
        return &*m_spelledOut;
    const Reading &words = written();
    Reading &reading = m_spelledOut.emplace();
    reading.tail = words.tail;
    qsizetype next = 0;
    for (qsizetype r = 0; r < m_runs.size(); ++r) {
        const auto [first, last] = m_runs[r];
        reading.words.append(words.words.mid(next, first - next));
        const bool capitals = std::all_of(words.words.cbegin() + first, words.words.cbegin() + last + 1,
                                          [](const Word &letter) { return letter.capital; });
        reading.words.append({m_runWords[r],
                              words.words[first].gap,
                              last - first + 1,
                              capitals,
                              words.words[first].capital,
                              {}});
        next = last + 1;
    }
    reading.words.append(words.words.mid(next));
    return &*m_spelledOut;
}

PersonMentions::PersonMentions(const Profile &profile)
{
    const Person &person = profile.person;
    m_given = foldedWords(person.givenName);
    m_family = foldedWords(person.familyName);
    m_nickname = foldedWords(person.nickname);
    if (!m_given.isEmpty() || !m_family.isEmpty() || Text::counts(person.organization))
        m_display = foldedWords(person.displayName());
    if (!m_given.isEmpty())
        m_initial = Text::graphemePrefix(m_given.constFirst(), 1);
    if (!m_family.isEmpty())
        m_familyInitial = Text::graphemePrefix(m_family.constFirst(), 1);
    m_organization = foldedWords(person.organization.value_or(QString()));
    m_jobTitle = foldedWords(person.jobTitle.value_or(QString()));
    // A family name of fewer than two consonants is too short to be told by them.
    const auto loose = [](const QStringList &words, qsizetype shortest) {
        QStringList keys;
        for (const QString &word : words) {
            const QString key = looseKey(word);
            keys.append(key.size() >= shortest ? key : QString());
        }
        return keys;
    };
    m_displayLoose = loose(m_display, 2);
    m_givenLoose = loose(m_given, 1);
    m_familyLoose = loose(m_family, 2);
    m_nicknameLoose = loose(m_nickname, 1);

    QStringList values;
    for (const QList<LabeledValue> &list : {person.phones, person.emails}) {
        for (const LabeledValue &value : list)
            values.append(value.value);
    }
    for (const std::optional<QString> &value :
         {profile.email(), std::optional<QString>(profile.record->messageHandle)}) {
        if (value)
            values.append(*value);
    }
    for (const QString &value : std::as_const(values)) {
        const QString folded = Text::nameFolded(Text::trimmed(value));
        if (const qsizetype split = folded.lastIndexOf(u'@'); split > 0) {
            Address address;
            address.parts = folded.first(split).split(u'.');
            address.localParts = address.parts.size();
            address.parts += folded.sliced(split + 1).split(u'.');
            address.separators = QString(address.localParts - 1, u'.') + u'@' +
                                 QString(address.parts.size() - address.localParts - 1, u'.');
            if (!address.parts.constFirst().isEmpty() && !m_addresses.contains(address))
                m_addresses.append(address);
            continue;
        }
        const QString digits = digitsOf(folded);
        QStringView rest = digits;
        bool international = folded.startsWith(u'+');
        if (!international && rest.startsWith(u"00")) {
            rest = rest.sliced(2);
            international = true;
        }
        Phone phone;
        if (const qsizetype length = international ? countryCodeLength(rest) : 0; length > 0) {
            phone.countryCode = rest.first(length).toString();
            rest = rest.sliced(length);
        }
        phone.national = withoutLeadingZeros(rest).toString();
        if (phone.national.size() >= kPhoneDigits && !m_phones.contains(phone))
            m_phones.append(phone);
    }
}

// Made when a text may name them: most texts name nobody, and most people are not in a text.
const PersonMentions::Joined &PersonMentions::joined() const
{
    if (m_joined)
        return *m_joined;
    Joined &joined = m_joined.emplace();
    // Folded again as one word: the letters at the join may fold together ("aa").
    if (m_given.size() > 1)
        joined.given = Text::nameFolded(m_given.join(QString()));
    if (!m_family.isEmpty()) {
        const QString family = m_family.join(QString());
        for (const QStringList &first : {m_given.mid(0, 1), m_given, m_nickname}) {
            if (first.isEmpty())
                continue;
            const QString together = first.join(QString());
            joined.name << Text::nameFolded(together + family) << Text::nameFolded(family + together);
        }
        joined.name.removeDuplicates();
        if (!m_initial.isEmpty())
            joined.initialAndFamily = Text::nameFolded(m_initial + family);
    }
    return joined;
}

bool PersonMentions::foundIn(const Said &said) const
{
    if (holdsPhoneNumber(said) || holdsAddress(said.m_folded))
        return true;
    if (!mayNameIn(said))
        return false;
    if (namedIn(said.written()))
        return true;
    const Reading *spelled = said.spelledOut();
    return spelled && namedIn(*spelled);
}

// Whether the text holds what every way of naming them holds: the first word of their family
// name (perhaps broken at a line end, or by its consonants in a transliterated stretch), of their
// display name, of their given name or nickname (before a misspelt family name, or with their
// organization), or of their organization.
bool PersonMentions::mayNameIn(const Said &said) const
{
    const auto holds = [](const QString &text, const QStringList &name) {
        return !name.isEmpty() && !name.constFirst().isEmpty() && text.contains(name.constFirst());
    };
    for (const QString *text : {&said.m_folded, &said.m_spelledFolded}) {
        if (holds(*text, m_family) || holds(*text, m_display))
            return true;
    }
    if (m_family.isEmpty())
        return false;
    // The family name broken at a line end: its first letters end a line, the rest begin the next.
    const QStringView folded = said.m_folded;
    const QStringView family = m_family.constFirst();
    for (qsizetype at = folded.indexOf(u'\n'); at > 0; at = folded.indexOf(u'\n', at + 1)) {
        qsizetype end = at;
        while (end > 0 && (isHorizontalSpace(folded[end - 1]) || folded[end - 1] == u'\r'))
            --end;
        const QStringView rest = folded.sliced(afterSpaces(folded, at + 1));
        for (qsizetype split = 1; split < family.size(); ++split) {
            if (folded.first(end).endsWith(family.first(split)) && rest.startsWith(family.sliced(split)))
                return true;
        }
    }
    return holds(said.m_folded, m_given) || holds(said.m_folded, m_nickname) ||
           holds(said.m_folded, m_organization) || holds(said.m_looseText, m_familyLoose);
}

bool PersonMentions::sameWord(const Said::Word &word, const QString &sought, const QString &loose)
{
    return word.folded == sought || (!word.loose.isEmpty() && !loose.isEmpty() && word.loose == loose);
}

// Whether `word` is `sought` with the ending `ending` allows: a genitive "s" ("angstroms",
// "angstromʼs"), or also, after a name of kEndingFrom letters or more, up to kEndingLetters
// letters ("angstromin", "angstromovou"); a transliterated word by its consonants, up to two more.
bool PersonMentions::endsAs(const Said::Word &word, const QString &sought, const QString &loose,
                            Ending ending)
{
    if (ending == Ending::none)
        return false;
    const QString &folded = word.folded;
    const qsizetype extra = folded.size() - sought.size();
    if (extra > 0 && folded.startsWith(sought)) {
        if (folded.endsWith(u's') &&
            (extra == 1 || (extra == 2 && isLetterApostrophe(folded[folded.size() - 2]))))
            return true;
        if (ending == Ending::inflected && sought.size() >= kEndingFrom && extra <= kEndingLetters &&
            std::all_of(folded.cbegin() + sought.size(), folded.cend(), [](QChar c) { return c.isLetter(); }))
            return true;
    }
    return ending == Ending::inflected && !word.loose.isEmpty() && !loose.isEmpty() &&
           word.loose.startsWith(loose) && word.loose.size() - loose.size() <= 2;
}

// The end of `sought` (`loose` holding its words' consonants) when the words from `at` on are
// it, the last perhaps with the ending `ending` allows; a word may be broken at a line end
// without a hyphen ("Angs" at the end of a line, "trom" at the start of the next). -1 otherwise.
qsizetype PersonMentions::wordsAt(const Words &said, qsizetype at, const QStringList &sought,
                                  const QStringList &loose, Ending ending) const
{
    if (sought.isEmpty() || at + sought.size() > said.size())
        return -1;
    // Only spaces and one line break between two words.
    const auto brokenAtLineEnd = [](QStringView gap) {
        qsizetype breaks = 0;
        for (qsizetype i = 0; i < gap.size(); ++i) {
            if (isLineBreak(gap[i])) {
                ++breaks;
                if (gap[i] == u'\r' && i + 1 < gap.size() && gap[i + 1] == u'\n')
                    ++i;
            } else if (!isHorizontalSpace(gap[i])) {
                return false;
            }
        }
        return breaks == 1;
    };
    qsizetype k = at;
    for (qsizetype n = 0; n < sought.size(); ++n, ++k) {
        if (k >= said.size())
            return -1;
        const QString &want = sought[n];
        const QString &wantLoose = n < loose.size() ? loose[n] : QString();
        const Ending allowed = n + 1 == sought.size() ? ending : Ending::none;
        const Said::Word &word = said[k];
        if (sameWord(word, want, wantLoose) || endsAs(word, want, wantLoose, allowed))
            continue;
        if (k + 1 < said.size() && word.folded.size() < want.size() && want.startsWith(word.folded) &&
            brokenAtLineEnd(said[k + 1].gap)) {
            Said::Word joined;
            joined.folded = word.folded + said[k + 1].folded;
            if (joined.folded == want || endsAs(joined, want, QString(), allowed)) {
                ++k;
                continue;
            }
        }
        return -1;
    }
    return k;
}

qsizetype PersonMentions::familyAt(const Words &said, qsizetype at, Ending ending) const
{
    return wordsAt(said, at, m_family, m_familyLoose, ending);
}

// Where the ways of writing their first name that begin at `at` end.
QList<qsizetype> PersonMentions::firstNameEnds(const Words &said, qsizetype at) const
{
    QList<qsizetype> ends;
    if (at >= said.size())
        return ends;
    if (!m_given.isEmpty()) {
        const Said::Word &word = said[at];
        const QString &first = m_given.constFirst();
        const bool initial = word.letters == 1 && word.folded == m_initial;
        const bool shortened = sameWord(word, first, m_givenLoose.constFirst()) ||
                               word.folded == joined().given ||
                               (word.letters >= 3 && first.startsWith(word.folded));
        const bool initialsTogether = word.capitals && word.letters <= 3 && word.folded.startsWith(m_initial);
        if (initial || shortened || initialsTogether)
            ends.append(at + 1);
        if (m_given.size() > 1) {
            if (const qsizetype end = wordsAt(said, at, m_given, m_givenLoose, Ending::none); end >= 0)
                ends.append(end);
        }
    }
    if (const qsizetype end = wordsAt(said, at, m_nickname, m_nicknameLoose, Ending::none); end >= 0)
        ends.append(end);
    return ends;
}

// Where their given name written in full (the first, all of them apart or as one word) or their
// nickname that begins at `at` ends; -1 when none begins there.
qsizetype PersonMentions::fullFirstNameEnd(const Words &said, qsizetype at) const
{
    if (at >= said.size())
        return -1;
    if (!m_given.isEmpty()) {
        if (const qsizetype end = wordsAt(said, at, m_given, m_givenLoose, Ending::none); end >= 0)
            return end;
        if (sameWord(said[at], m_given.constFirst(), m_givenLoose.constFirst()) ||
            said[at].folded == joined().given)
            return at + 1;
    }
    return wordsAt(said, at, m_nickname, m_nicknameLoose, Ending::none);
}

// Whether, from `at` on, any number of initials and at most two middle names (a capital first,
// after a space or an initial's period) lead to the family name.
bool PersonMentions::familyNameAfter(const Words &said, qsizetype at) const
{
    int middleNames = 0;
    for (qsizetype k = at; k < said.size(); ++k) {
        if (said[k].gap.contains(u';'))
            return false;
        if (familyAt(said, k, Ending::inflected) >= 0)
            return true;
        const Said::Word &word = said[k];
        if (word.letters == 1)
            continue;
        // A middle name stands after a space, an initial's period, or a hyphen that joins it to
        // the name before ("Renee-Marie").
        const QStringView gap = trimmedView(word.gap);
        const bool joined = word.gap.size() == 1 && isHyphen(word.gap.front());
        if (!word.capital || !(gap.isEmpty() || gap == u"." || joined) || ++middleNames > kMiddleNames)
            return false;
    }
    return false;
}

// Whether, from `at` on (after one of their first names), other given names lead to the family
// name: ", Bo" any number of times, then "and Anders" or "& Anders", each with a capital.
bool PersonMentions::listedWithOthersAt(const Words &said, qsizetype at) const
{
    const auto givenAt = [&said](qsizetype k) { return k < said.size() && said[k].capital; };
    for (qsizetype k = at, listed = 0; k < said.size() && listed < kListedNames; ++k, ++listed) {
        const QStringView gap = trimmedView(said[k].gap);
        if (said[k].folded == u"and" && (gap.isEmpty() || gap == u",") && givenAt(k + 1) &&
            trimmedView(said[k + 1].gap).isEmpty())
            return familyNameAfter(said, k + 2);
        if (gap == u"&" && givenAt(k))
            return familyNameAfter(said, k + 1);
        if (gap != u"," || !givenAt(k))
            return false;
    }
    return false;
}

// Whether the family name at `at` is followed by a first name that is not a word of its own:
// the given name, all given names, the nickname, three letters or more of the given name ended
// by a period, or an initial. A semicolon between them parts two names, and so does a name
// written with a capital right after the first name: in "Anders Angstrom, Renee Moreau" the
// comma lists two people.
bool PersonMentions::familyFirstAt(const Reading &said, qsizetype at) const
{
    const Words &words = said.words;
    const qsizetype end = familyAt(words, at, Ending::inflected);
    if (end < 0 || end >= words.size() || words[end].gap.contains(u';'))
        return false;
    // Whether no name written with a capital follows the first name that ends at `after`, after
    // spaces (after a period too when the first name was shortened: "Angstrom, R. Moreau").
    const auto aloneUpTo = [&words](qsizetype after, bool shortened = false) {
        if (after < 0 || after >= words.size())
            return after >= 0;
        const Said::Word &next = words[after];
        QStringView gap = next.gap;
        if (shortened && gap.startsWith(u'.'))
            gap = gap.sliced(1);
        const bool spaceOnly = !gap.isEmpty() && std::all_of(gap.cbegin(), gap.cend(), isHorizontalSpace);
        return !(spaceOnly && next.capital && next.letters > 1);
    };
    if (!m_given.isEmpty()) {
        const Said::Word &word = words[end];
        const QString &first = m_given.constFirst();
        if ((sameWord(word, first, m_givenLoose.constFirst()) || word.folded == joined().given) &&
            aloneUpTo(end + 1))
            return true;
        if (((word.letters == 1 && word.folded == m_initial && initialAt(said, end)) ||
             (word.letters >= 3 && first.startsWith(word.folded) && said.gapAfter(end).startsWith(u'.'))) &&
            aloneUpTo(end + 1, true))
            return true;
        if (m_given.size() > 1 && aloneUpTo(wordsAt(words, end, m_given, m_givenLoose, Ending::none)))
            return true;
    }
    return aloneUpTo(wordsAt(words, end, m_nickname, m_nicknameLoose, Ending::none));
}

// Whether the letter at `at` is an initial: ended by a period, by the end of the text or the line
// or by punctuation that ends a name, or followed (after a space or a hyphen) by another such
// initial. The "R" of "R&D" or "R-type" is none.
bool PersonMentions::initialAt(const Reading &said, qsizetype at) const
{
    for (qsizetype k = at;; ++k) {
        const QStringView gap = said.gapAfter(k);
        if (gap.startsWith(u'.'))
            return true;
        const QStringView rest = gap.sliced(afterSpaces(gap, 0));
        const bool another = k + 1 < said.words.size() && said.words[k + 1].letters == 1 &&
                             Text::isLetter(Text::firstScalar(said.words[k + 1].folded));
        if (another && (rest.isEmpty() || (rest.size() == 1 && isHyphen(rest.front()))))
            continue;
        if (rest.isEmpty())
            return k + 1 == said.words.size();
        return isLineBreak(rest.front()) || QStringView(u",;:!?)]}\"\u201D\u00BB").contains(rest.front());
    }
}

// Whether the word at `at` is their name run together, perhaps with digits after it.
bool PersonMentions::runTogetherAt(const Reading &said, qsizetype at) const
{
    const Said::Word &word = said.words[at];
    QStringView stem = word.folded;
    while (stem.size() > 1 && stem.back().isDigit())
        stem.chop(1);
    const Joined &forms = joined();
    if (forms.name.contains(word.folded) || forms.name.contains(stem))
        return true;
    if (forms.initialAndFamily.isEmpty() || stem != forms.initialAndFamily)
        return false;
    const QStringView after = said.gapAfter(at);
    return word.gap.endsWith(u'@') || word.gap.endsWith(u'#') || word.gap.endsWith(u'/') ||
           after.startsWith(u'@');
}

// Whether the word at `at` is their given name or nickname written in full, followed by their
// family name, of kMisspeltFrom letters or more, with one letter wrong, missing, extra, or
// swapped with the next ("Renee Angstrm", "Renee Angstorm").
bool PersonMentions::misspeltFamilyAt(const Words &said, qsizetype at) const
{
    if (m_family.size() != 1 || m_family.constFirst().size() < kMisspeltFrom)
        return false;
    const qsizetype end = fullFirstNameEnd(said, at);
    if (end < 0 || end >= said.size())
        return false;
    const QStringView a = said[end].folded;
    const QStringView b = m_family.constFirst();
    if (a.size() - b.size() > 1 || b.size() - a.size() > 1)
        return false;
    qsizetype same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same])
        ++same;
    if (a.size() == b.size()) {
        if (same == a.size() || a.sliced(same + 1) == b.sliced(same + 1))
            return true;
        return same + 1 < a.size() && a[same] == b[same + 1] && a[same + 1] == b[same] &&
               a.sliced(same + 2) == b.sliced(same + 2);
    }
    return a.size() < b.size() ? a.sliced(same) == b.sliced(same + 1) : a.sliced(same + 1) == b.sliced(same);
}

// Whether, in a text that holds their organization's name, a short form of their name begins at
// `at`: the given name or nickname and the family name's initial ("Renee A."), the two initials
// with a period after the first ("R.A.", "R. A."), or their job title.
bool PersonMentions::shortFormAt(const Reading &said, qsizetype at) const
{
    const Words &words = said.words;
    const auto familyInitialAt = [&](qsizetype k) {
        return k >= 0 && k < words.size() && words[k].letters == 1 && words[k].folded == m_familyInitial &&
               initialAt(said, k);
    };
    if (familyInitialAt(fullFirstNameEnd(words, at)))
        return true;
    if (words[at].letters == 1 && words[at].folded == m_initial && said.gapAfter(at).startsWith(u'.') &&
        familyInitialAt(at + 1))
        return true;
    return wordsAt(words, at, m_jobTitle, {}, Ending::none) >= 0;
}

bool PersonMentions::namedIn(const Reading &said) const
{
    const Words &words = said.words;
    const bool employer = !m_family.isEmpty() && !m_organization.isEmpty() &&
                          std::any_of(words.cbegin(), words.cend(), [&](const Said::Word &w) {
                              const qsizetype at = &w - words.constData();
                              return wordsAt(words, at, m_organization, {}, Ending::genitive) >= 0;
                          });
    // Whether the words [begin, end) are the whole value of a field: after a ":" or "=" (quotes
    // around them or not), and ended by the end of the text or the line, or by what ends a
    // field's value (",", ";", "&", "|", a closing bracket).
    const auto fieldValue = [&said](qsizetype begin, qsizetype end) {
        if (begin < 0 || end <= begin)
            return false;
        constexpr QStringView quotes = u"\"'\u201C\u201D\u2018\u2019\u00AB\u00BB";
        QStringView before = said.words[begin].gap;
        while (!before.isEmpty() && (isHorizontalSpace(before.back()) || quotes.contains(before.back())))
            before.chop(1);
        if (before.isEmpty() || (before.back() != u':' && before.back() != u'='))
            return false;
        QStringView after = said.gapAfter(end - 1);
        while (!after.isEmpty() && (isHorizontalSpace(after.front()) || quotes.contains(after.front())))
            after = after.sliced(1);
        if (after.isEmpty())
            return end == said.words.size();
        return isLineBreak(after.front()) || QStringView(u",;&|)]}").contains(after.front());
    };
    QList<qsizetype> givenFields;
    QList<qsizetype> familyFields;
    for (qsizetype at = 0; at < words.size(); ++at) {
        if (wordsAt(words, at, m_display, m_displayLoose, Ending::genitive) >= 0)
            return true;
        if (m_family.isEmpty())
            continue;
        for (const qsizetype end : firstNameEnds(words, at)) {
            if (familyNameAfter(words, end) || listedWithOthersAt(words, end))
                return true;
        }
        if (familyFirstAt(said, at) || runTogetherAt(said, at) || misspeltFamilyAt(words, at))
            return true;
        // "The Angstroms": her family.
        if (words[at].folded == u"the" && at + 1 < words.size() && m_family.size() == 1 &&
            (words[at + 1].folded == m_family.constFirst() + u's' ||
             words[at + 1].folded == m_family.constFirst() + QStringLiteral("es")))
            return true;
        if (employer && shortFormAt(said, at))
            return true;
        if (fieldValue(at, fullFirstNameEnd(words, at)))
            givenFields.append(at);
        if (fieldValue(at, familyAt(words, at, Ending::none)))
            familyFields.append(at);
    }
    return std::any_of(givenFields.cbegin(), givenFields.cend(), [&familyFields](qsizetype given) {
        return std::any_of(familyFields.cbegin(), familyFields.cend(),
                           [given](qsizetype family) { return std::abs(family - given) <= kFieldWords; });
    });
}

// A number of the text is theirs when it holds all of their digits: alone or after a trunk
// prefix, or after a country code, which is theirs, or any when the card has none but the text
// marks one as such ("+", "00", "011").
bool PersonMentions::holdsPhoneNumber(const Said &said) const
{
    const auto matches = [](const Phone &phone, const Said::Number &number) {
        const QString &digits = number.digits;
        // Each way of writing it ends in its national digits.
        if (!digits.endsWith(phone.national))
            return false;
        if (withoutLeadingZeros(digits) == phone.national)
            return true;
        const QStringView trunk = otherTrunkPrefix(phone.countryCode);
        if (!trunk.isEmpty() && digits.startsWith(trunk) &&
            withoutLeadingZeros(QStringView(digits).sliced(trunk.size())) == phone.national)
            return true;
        QStringView rest = digits;
        bool marked = number.international;
        for (const QStringView exit : {u"00", u"011"}) {
            if (!marked && rest.startsWith(exit)) {
                rest = rest.sliced(exit.size());
                marked = true;
            }
        }
        const qsizetype length = countryCodeLength(rest);
        if (length == 0)
            return false;
        const QStringView code = rest.first(length);
        if (phone.countryCode.isEmpty() ? !marked : code != phone.countryCode)
            return false;
        return withoutLeadingZeros(rest.sliced(length)) == phone.national;
    };
    return std::any_of(m_phones.cbegin(), m_phones.cend(), [&](const Phone &phone) {
        return std::any_of(said.m_numbers.cbegin(), said.m_numbers.cend(),
                           [&](const Said::Number &number) { return matches(phone, number); });
    });
}

// An address is found whole, also with a "+tag" after its local part, and with its "@" and dots
// written as words (separatorEnd).
bool PersonMentions::holdsAddress(const QString &folded) const
{
    const QStringView text = folded;
    // Whether the address ends at `end`: no letter, digit, "-" or "_" follows, nor a dot and more
    // of a longer name ("uu.se.example.org", "uu dot se dot org").
    const auto endsAt = [text](qsizetype end) {
        if (end == text.size())
            return true;
        const QChar c = text[end];
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            return false;
        const qsizetype next = separatorEnd(text, end, u'.');
        return next < 0 || next == text.size() || !text[next].isLetterOrNumber();
    };
    for (const Address &address : m_addresses) {
        const QString &first = address.parts.constFirst();
        for (qsizetype at = text.indexOf(first); at >= 0; at = text.indexOf(first, at + 1)) {
            if (at > 0 && partOfAddress(text[at - 1]))
                continue;
            qsizetype end = at + first.size();
            for (qsizetype k = 1; k < address.parts.size() && end >= 0; ++k) {
                if (k == address.localParts && end < text.size() && text[end] == u'+') {
                    do
                        ++end;
                    while (end < text.size() && partOfAddress(text[end]));
                }
                end = separatorEnd(text, end, address.separators[k - 1]);
                if (end >= 0 && text.sliced(end).startsWith(address.parts[k]))
                    end += address.parts[k].size();
                else
                    end = -1;
            }
            if (end >= 0 && endsAt(end))
                return true;
        }
        // Its local part as a handle: "@renee.lab", not inside an address.
        const QString handle = u'@' + address.parts.first(address.localParts).join(u'.');
        if (handle.size() <= kHandleFrom)
            continue;
        for (qsizetype at = text.indexOf(handle); at >= 0; at = text.indexOf(handle, at + 1)) {
            const qsizetype end = at + handle.size();
            if ((at > 0 && partOfAddress(text[at - 1])) || (end < text.size() && text[end] == u'@'))
                continue;
            if (end == text.size() || (!partOfAddress(text[end]) && text[end] != u'@') ||
                (text[end] == u'.' && (end + 1 == text.size() || !text[end + 1].isLetterOrNumber())))
                return true;
        }
    }
    return false;
}
