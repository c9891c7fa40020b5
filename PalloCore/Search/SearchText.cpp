/*
 * Supplies the ranking with character-aware comparisons and with folded text that can be traced
 * back to its source. The comparisons try plain UTF-16 unit tests first and go to grapheme
 * boundaries, normalization or the general edit distance only when units and characters may
 * differ. The functions share no state; a FoldedText fills its position tables once, in its
 * constructor.
 */
#include "PalloCore/Search/SearchText.h"

#include "PalloCore/Search/EditDistance.h"

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

namespace SearchText {

FoldedText::FoldedText(QStringView original, Text::Folding folding) : m_original(original)
{
    // The leading 0 gives the bounds one more element than there are characters, so the last one
    // is the end.
    m_bounds.append(0);
    m_text.reserve(original.size());
    Text::forEachGrapheme(original, [&](qsizetype begin, qsizetype end) {
        const qint32 index = qint32(m_bounds.size() - 1);
        m_foldedBegin.push_back(qint32(m_text.size()));
        Text::appendSearchFolded(original.sliced(begin, end - begin), m_text, folding);
        // Only the units just appended take this index: a folding of two units records it twice,
        // an empty one not at all.
        m_characterOfUnit.resize(size_t(m_text.size()), index);
        m_bounds.append(end);
    });
}

QList<QStringView> characters(QStringView text)
{
    QList<QStringView> result;
    result.reserve(text.size());
    Text::forEachGrapheme(
        text, [&](qsizetype begin, qsizetype end) { result.append(text.sliced(begin, end - begin)); });
    return result;
}

bool isUnitSimple(QStringView text)
{
    // A surrogate pair can be one grapheme yet takes two units, so the grapheme test alone would
    // not do.
    for (QChar c : text) {
        if (c.isSurrogate())
            return false;
    }
    return Text::detail::eachScalarIsAGrapheme(text);
}

bool sameCharacter(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    // Normalization leaves ASCII unchanged, so unequal ASCII texts cannot be equivalent.
    if (isAscii(a) && isAscii(b))
        return false;
    return Text::nfc(a.toString()) == Text::nfc(b.toString());
}

bool hasLongerPrefix(QStringView token, QStringView term)
{
    if (token.size() <= term.size() || !token.startsWith(term))
        return false;
    if (term.isEmpty() || isUnitSimple(token))
        return true;
    // The term must end on a boundary: "e" is no prefix of "e" plus a combining accent, whose
    // boundaries are 0 and 2.
    return Text::graphemeBoundaries(token).contains(term.size());
}

// Distance at most 1 between two unit sequences: equal, or one substitution, insertion,
// deletion or adjacent transposition at the first difference.
bool unitsWithinOneEdit(QStringView a, QStringView b)
{
    qsizetype n = a.size();
    qsizetype m = b.size();
    if (n < m) {
        std::swap(a, b);
        std::swap(n, m);
    }
    if (n - m > 1)
        return false;
    qsizetype i = 0;
    while (i < m && a[i] == b[i])
        ++i;
    if (i == m)
        return true; // equal, or a's last unit inserted
    // "cart" and "cat" differ at 2; past the extra "r" both leave "t".
    if (n == m + 1)
        return a.sliced(i + 1) == b.sliced(i);
    if (a.sliced(i + 1) == b.sliced(i + 1))
        return true;
    // "form" and "from" differ at 1: "o" and "r" cross over, then "m" matches.
    return i + 1 < n && a[i] == b[i + 1] && a[i + 1] == b[i] && a.sliced(i + 2) == b.sliced(i + 2);
}

bool withinOneEdit(QStringView a, QStringView b)
{
    if (isUnitSimple(a) && isUnitSimple(b))
        return unitsWithinOneEdit(a, b);
    return EditDistance::distance(a, b, 1).has_value();
}

bool holdsLetterOrNumberAfterFirstScalar(QStringView character)
{
    const qsizetype size = character.size();
    qsizetype i = Text::firstScalar(character) > 0xFFFF ? 2 : 1;
    while (i < size) {
        char32_t c = character[i].unicode();
        if (character[i].isHighSurrogate() && i + 1 < size && character[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(character[i], character[i + 1]);
            ++i;
        }
        ++i;
        if (Text::isLetter(c) || Text::isNumber(c))
            return true;
    }
    return false;
}

QList<QStringView> cellTokens(QStringView text)
{
    QList<QStringView> tokens;
    forEachToken(text, [&](qsizetype begin, qsizetype end, qsizetype) {
        // These views point into the caller's buffer, which must outlive the list.
        tokens.append(text.sliced(begin, end - begin));
    });
    return tokens;
}

} // namespace SearchText
