#include "PalloCore/AI/PersonMentions.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/SearchIndex.h"

#include <algorithm>

namespace {

constexpr qsizetype kPhoneDigits = 7;

QStringList foldedWords(const QString &text)
{
    QStringList words = SearchIndex::tokenize(Text::withoutFormatCharacters(text));
    for (QString &word : words)
        word = Text::nameFolded(word);
    return words;
}

// What a phone number is written with between its digits.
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
        return Text::isWhitespace(c.unicode());
    }
}

// Around an e-mail address: what may stand in one.
bool partOfAddress(QChar c)
{
    return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

} // namespace

// Each run of digits and what joins them is read as one number; at the end of each group of
// digits, the number so far is kept by its last seven digits.
PersonMentions::Said::Said(const QString &text) : m_folded(Text::nameFolded(text))
{
    const QString plain = Text::withoutFormatCharacters(text);
    for (const QString &word : SearchIndex::tokenize(plain)) {
        const qsizetype letters = Text::graphemeCount(word);
        m_words.append({Text::nameFolded(word), letters,
                        letters > 1 && Text::uppercased(word) == word && Text::lowercased(word) != word});
        m_foldedWords.insert(m_words.constLast().folded);
    }
    QString digits;
    bool inGroup = false;
    for (const QChar c : std::as_const(m_folded)) {
        if (const int digit = c.digitValue(); digit >= 0) {
            digits.append(QChar(char16_t(u'0' + digit)));
            inGroup = true;
            continue;
        }
        if (inGroup && digits.size() >= kPhoneDigits)
            m_numberEnds.insert(digits.right(kPhoneDigits));
        inGroup = false;
        if (!joinsDigits(c))
            digits.clear();
    }
    if (inGroup && digits.size() >= kPhoneDigits)
        m_numberEnds.insert(digits.right(kPhoneDigits));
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
        QString digits;
        for (const QChar c : folded) {
            if (const int digit = c.digitValue(); digit >= 0)
                digits.append(QChar(char16_t(u'0' + digit)));
        }
        if (digits.size() >= kPhoneDigits)
            m_phoneEnds.append(digits.right(kPhoneDigits));
    }
    m_addresses.removeDuplicates();
    m_phoneEnds.removeDuplicates();
}

bool PersonMentions::foundIn(const Said &said) const
{
    return (mayNameIn(said) && namedIn(said.m_words)) || holdsPhoneNumber(said) || holdsAddress(said.m_folded);
}

// Whether the text holds the word every way of naming them holds: the first word of their family
// name, or of their display name (the last word may take a genitive "s").
bool PersonMentions::mayNameIn(const Said &said) const
{
    const auto holds = [&said](const QStringList &name) {
        return !name.isEmpty() && (said.m_foldedWords.contains(name.constFirst()) ||
                                   (name.size() == 1 && said.m_foldedWords.contains(name.constFirst() + u's')));
    };
    return holds(m_family) || holds(m_display);
}

// The end of `sought` when the words from `at` on are it, the last perhaps with a genitive "s"
// ("Angstroms"; in "Angstrom's" the "s" is a word of its own); -1 otherwise.
qsizetype PersonMentions::wordsAt(const Words &said, qsizetype at, const QStringList &sought, bool genitive) const
{
    if (sought.isEmpty() || at + sought.size() > said.size())
        return -1;
    for (qsizetype k = 0; k < sought.size(); ++k) {
        const QString &word = said[at + k].folded;
        if (word == sought[k])
            continue;
        const bool last = k + 1 == sought.size();
        if (genitive && last && word.size() == sought[k].size() + 1 && word.endsWith(u's') && word.startsWith(sought[k]))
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

bool PersonMentions::namedIn(const Words &said) const
{
    for (qsizetype at = 0; at < said.size(); ++at) {
        if (wordsAt(said, at, m_display, true) >= 0)
            return true;
        if (m_family.isEmpty())
            continue;
        // A first name, any number of initials, the family name.
        for (const qsizetype end : firstNameEnds(said, at)) {
            for (qsizetype k = end; k < said.size(); ++k) {
                if (wordsAt(said, k, m_family, true) >= 0)
                    return true;
                if (said[k].letters != 1)
                    break;
            }
        }
        // The family name, then a first name.
        if (const qsizetype end = wordsAt(said, at, m_family, false); end >= 0 && !firstNameEnds(said, end).isEmpty())
            return true;
    }
    return false;
}

bool PersonMentions::holdsPhoneNumber(const Said &said) const
{
    return std::any_of(m_phoneEnds.cbegin(), m_phoneEnds.cend(),
                       [&](const QString &end) { return said.m_numberEnds.contains(end); });
}

bool PersonMentions::holdsAddress(const QString &folded) const
{
    for (const QString &address : m_addresses) {
        for (qsizetype at = folded.indexOf(address); at >= 0; at = folded.indexOf(address, at + 1)) {
            const qsizetype end = at + address.size();
            const bool startsHere = at == 0 || !partOfAddress(folded[at - 1]);
            const bool endsHere = end == folded.size() ||
                                  !(folded[end].isLetterOrNumber() || folded[end] == u'-' || folded[end] == u'_' ||
                                    (folded[end] == u'.' && end + 1 < folded.size() && folded[end + 1].isLetterOrNumber()));
            if (startsHere && endsHere)
                return true;
        }
    }
    return false;
}
