#include "PalloCore/AI/PersonMentions.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/SearchIndex.h"

#include <algorithm>

namespace {

constexpr qsizetype kPhoneDigits = 7;
constexpr int kMiddleNames = 2;
constexpr int kListedNames = 8;

QStringList foldedWords(const QString &text)
{
    QStringList words = SearchIndex::tokenize(Text::namePlain(text));
    for (QString &word : words)
        word = Text::nameFolded(word);
    return words;
}

bool isLineBreak(QChar c)
{
    const char16_t unit = c.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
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

QString withoutLeadingZeros(QStringView digits)
{
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits[zeros] == u'0')
        ++zeros;
    return digits.sliced(zeros).toString();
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

} // namespace

// A number is a run of digits and what joins them, perhaps after a "+"; a period or a slash with
// a space ends it.
PersonMentions::Said::Said(const QString &text)
{
    const QString plain = Text::namePlain(text);
    m_folded = Text::nameFolded(plain);
    qsizetype last = 0;
    for (const auto &[begin, end] : SearchIndex::tokenBounds(plain)) {
        const QString word = plain.sliced(begin, end - begin);
        const qsizetype letters = Text::graphemeCount(word);
        const char32_t first = Text::firstScalar(word);
        m_words.append({Text::nameFolded(word), plain.sliced(last, begin - last), letters,
                        letters > 1 && Text::uppercased(word) == word && Text::lowercased(word) != word,
                        QChar::isUpper(first) || QChar::isTitleCase(first)});
        last = end;
    }
    m_tail = plain.sliced(last);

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
        if (const int digit = c.digitValue(); digit >= 0) {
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
            if (joinsDigits(c)) {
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
}

const QString &PersonMentions::Said::gapAfter(qsizetype at) const
{
    return at + 1 < m_words.size() ? m_words[at + 1].gap : m_tail;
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
    if (!m_family.isEmpty()) {
        // Folded again as one word: the letters at the join may fold together ("aa").
        const QString family = m_family.join(QString());
        for (const QStringList &first : {m_given.mid(0, 1), m_given, m_nickname}) {
            if (first.isEmpty())
                continue;
            const QString joined = first.join(QString());
            m_runTogether << Text::nameFolded(joined + family) << Text::nameFolded(family + joined);
        }
        m_runTogether.removeDuplicates();
        if (!m_initial.isEmpty())
            m_initialAndFamily = Text::nameFolded(m_initial + family);
    }

    QStringList values;
    for (const QList<LabeledValue> &list : {person.phones, person.emails}) {
        for (const LabeledValue &value : list)
            values.append(value.value);
    }
    for (const std::optional<QString> &value : {profile.email(), profile.record->messageHandle}) {
        if (value)
            values.append(*value);
    }
    for (const QString &value : std::as_const(values)) {
        const QString folded = Text::nameFolded(Text::trimmed(value));
        if (folded.contains(u'@')) {
            m_addresses.append(folded);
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
        phone.national = withoutLeadingZeros(rest);
        if (phone.national.size() >= kPhoneDigits && !m_phones.contains(phone))
            m_phones.append(phone);
    }
    m_addresses.removeDuplicates();
}

bool PersonMentions::foundIn(const Said &said) const
{
    return (mayNameIn(said) && namedIn(said)) || holdsPhoneNumber(said) || holdsAddress(said.m_folded);
}

// Whether the text holds what every way of naming them holds: the first word of their family
// name, or of their display name.
bool PersonMentions::mayNameIn(const Said &said) const
{
    const auto holds = [&said](const QStringList &name) {
        return !name.isEmpty() && said.m_folded.contains(name.constFirst());
    };
    return holds(m_family) || holds(m_display);
}

// The end of `sought` when the words from `at` on are it, the last perhaps with a genitive "s"
// ("Angstroms", "Angstromʼs"; in "Angstrom's" the "s" is a word of its own); -1 otherwise.
qsizetype PersonMentions::wordsAt(const Words &said, qsizetype at, const QStringList &sought,
                                  bool genitive) const
{
    if (sought.isEmpty() || at + sought.size() > said.size())
        return -1;
    for (qsizetype k = 0; k < sought.size(); ++k) {
        const QString &word = said[at + k].folded;
        if (word == sought[k])
            continue;
        const bool last = k + 1 == sought.size();
        const qsizetype extra = word.size() - sought[k].size();
        if (genitive && last && word.endsWith(u's') && word.startsWith(sought[k]) &&
            (extra == 1 || (extra == 2 && isLetterApostrophe(word[word.size() - 2]))))
            continue;
        return -1;
    }
    return at + sought.size();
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
        const bool shortened = word.folded == first || (word.letters >= 3 && first.startsWith(word.folded));
        const bool initialsTogether = word.capitals && word.letters <= 3 && word.folded.startsWith(m_initial);
        if (initial || shortened || initialsTogether)
            ends.append(at + 1);
        if (m_given.size() > 1) {
            if (const qsizetype end = wordsAt(said, at, m_given, false); end >= 0)
                ends.append(end);
        }
    }
    if (const qsizetype end = wordsAt(said, at, m_nickname, false); end >= 0)
        ends.append(end);
    return ends;
}

// Whether, from `at` on, any number of initials and at most two middle names (a capital first,
// after a space or an initial's period) lead to the family name.
bool PersonMentions::familyNameAfter(const Words &said, qsizetype at) const
{
    int middleNames = 0;
    for (qsizetype k = at; k < said.size(); ++k) {
        if (wordsAt(said, k, m_family, true) >= 0)
            return true;
        const Said::Word &word = said[k];
        if (word.letters == 1)
            continue;
        const QString gap = Text::trimmed(word.gap);
        if (!word.capital || !(gap.isEmpty() || gap == u".") || ++middleNames > kMiddleNames)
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
        const QString gap = Text::trimmed(said[k].gap);
        if (said[k].folded == u"and" && (gap.isEmpty() || gap == u",") && givenAt(k + 1) &&
            Text::trimmed(said[k + 1].gap).isEmpty())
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
// by a period, or an initial.
bool PersonMentions::familyFirstAt(const Said &said, qsizetype at) const
{
    const Words &words = said.m_words;
    const qsizetype end = wordsAt(words, at, m_family, false);
    if (end < 0 || end >= words.size())
        return false;
    if (!m_given.isEmpty()) {
        const Said::Word &word = words[end];
        const QString &first = m_given.constFirst();
        if (word.folded == first || (word.letters == 1 && word.folded == m_initial))
            return true;
        if (word.letters >= 3 && first.startsWith(word.folded) && said.gapAfter(end).startsWith(u'.'))
            return true;
        if (m_given.size() > 1 && wordsAt(words, end, m_given, false) >= 0)
            return true;
    }
    return wordsAt(words, end, m_nickname, false) >= 0;
}

// Whether the word at `at` is their name run together, perhaps with digits after it.
bool PersonMentions::runTogetherAt(const Said &said, qsizetype at) const
{
    const Said::Word &word = said.m_words[at];
    QStringView stem = word.folded;
    while (stem.size() > 1 && stem.back().isDigit())
        stem.chop(1);
    if (m_runTogether.contains(word.folded) || m_runTogether.contains(stem))
        return true;
    if (m_initialAndFamily.isEmpty() || stem != m_initialAndFamily)
        return false;
    const QString &after = said.gapAfter(at);
    return word.gap.endsWith(u'@') || word.gap.endsWith(u'#') || word.gap.endsWith(u'/') ||
           after.startsWith(u'@');
}

bool PersonMentions::namedIn(const Said &said) const
{
    const Words &words = said.m_words;
    for (qsizetype at = 0; at < words.size(); ++at) {
        if (wordsAt(words, at, m_display, true) >= 0)
            return true;
        if (m_family.isEmpty())
            continue;
        for (const qsizetype end : firstNameEnds(words, at)) {
            if (familyNameAfter(words, end) || listedWithOthersAt(words, end))
                return true;
        }
        if (familyFirstAt(said, at) || runTogetherAt(said, at))
            return true;
    }
    return false;
}

// A number of the text is theirs when it holds all of their digits: alone or after a trunk
// prefix, or after a country code, which is theirs, or any when the card has none but the text
// marks one as such ("+", "00", "011").
bool PersonMentions::holdsPhoneNumber(const Said &said) const
{
    const auto matches = [](const Phone &phone, const Said::Number &number) {
        const QString &digits = number.digits;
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

// An address is found whole, also with a "+tag" after its local part.
bool PersonMentions::holdsAddress(const QString &folded) const
{
    const auto endsAt = [&folded](qsizetype end) {
        return end == folded.size() ||
               !(folded[end].isLetterOrNumber() || folded[end] == u'-' || folded[end] == u'_' ||
                 (folded[end] == u'.' && end + 1 < folded.size() && folded[end + 1].isLetterOrNumber()));
    };
    for (const QString &address : m_addresses) {
        const qsizetype split = address.lastIndexOf(u'@');
        const QStringView local = QStringView(address).first(split);
        const QStringView domain = QStringView(address).sliced(split);
        for (qsizetype at = folded.indexOf(local); at >= 0; at = folded.indexOf(local, at + 1)) {
            if (at > 0 && partOfAddress(folded[at - 1]))
                continue;
            qsizetype end = at + local.size();
            if (end < folded.size() && folded[end] == u'+') {
                do
                    ++end;
                while (end < folded.size() && partOfAddress(folded[end]));
            }
            if (QStringView(folded).sliced(end).startsWith(domain) && endsAt(end + domain.size()))
                return true;
        }
    }
    return false;
}
