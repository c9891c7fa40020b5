#pragma once

// Character-level helpers of the search engine: token walking and the comparisons behind the
// match rules, on grapheme clusters. Internal to the search engine; pure and thread-safe.

#include "PalloCore/Common/Text.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace SearchText {

// The characters (grapheme clusters) of `text`, as views into it.
QList<QStringView> characters(QStringView text);
// Whether every character of `text` is a single UTF-16 unit (then units and characters agree).
bool isUnitSimple(QStringView text);
// Whether two characters are canonically equivalent.
bool sameCharacter(QStringView a, QStringView b);
// Whether `token` has more characters than `term` and begins with all of term's characters.
bool hasLongerPrefix(QStringView token, QStringView term);
// Whether the two texts are at most one edit apart (EditDistance with the limit 1); NFC text.
bool withinOneEdit(QStringView a, QStringView b);
// The same for texts whose characters are single UTF-16 units (see isUnitSimple).
bool unitsWithinOneEdit(QStringView a, QStringView b);
// Whether a separating character (one that is neither letter nor number by its first scalar)
// holds a letter or number further on.
bool holdsLetterOrNumberAfterFirstScalar(QStringView character);

// A text folded character by character, with the way back from folded positions to the
// original characters. Views `original`, which must outlive it.
class FoldedText {
public:
    FoldedText(QStringView original, Text::Folding folding);

    const QString &text() const { return m_text; }
    qsizetype characterCount() const { return m_bounds.size() - 1; }
    // The original character whose folding holds the folded unit at `position`.
    qsizetype characterAt(qsizetype position) const { return m_characterOfUnit[size_t(position)]; }
    // Whether the folded unit at `position` is the first of its character's folding.
    bool startsCharacter(qsizetype position) const
    {
        return m_foldedBegin[size_t(characterAt(position))] == position;
    }
    // The UTF-16 position in the original where character `index` begins (index may be
    // characterCount(): the end).
    qsizetype characterBegin(qsizetype index) const { return m_bounds[index]; }
    QStringView character(qsizetype index) const
    {
        return m_original.sliced(m_bounds[index], m_bounds[index + 1] - m_bounds[index]);
    }

private:
    QStringView m_original;
    QString m_text;
    QList<qsizetype> m_bounds;             // UTF-16 bounds of the original characters
    std::vector<qint32> m_characterOfUnit; // per folded unit
    std::vector<qint32> m_foldedBegin;     // per original character
};

// Calls onToken(begin, end, firstCharacterEnd) for each maximal run of letter-or-number
// characters of `text`, in order. Sets *irregular when a separating character holds a letter or
// number after its first scalar (then a term can occur in the text across a token's edge).
template <typename F> void forEachToken(QStringView text, F &&onToken, bool *irregular = nullptr)
{
    qsizetype tokenBegin = -1;
    qsizetype firstEnd = -1;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    char16_t any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= units[i];
    if (any < 0x80) {
        // ASCII: every unit is a character (CR LF is one, but both are separators).
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = units[i];
            if (char16_t((c | 0x20) - u'a') < 26 || char16_t(c - u'0') < 10) {
                if (tokenBegin < 0) {
                    tokenBegin = i;
                    firstEnd = i + 1;
                }
            } else if (tokenBegin >= 0) {
                onToken(tokenBegin, i, firstEnd);
                tokenBegin = -1;
            }
        }
    } else if (Text::detail::eachScalarIsAGrapheme(text)) {
        // Every scalar is a character: walk the units.
        for (qsizetype i = 0; i < size;) {
            char32_t c = text[i].unicode();
            qsizetype next = i + 1;
            if (QChar::isHighSurrogate(c) && next < size && text[next].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), text[next++].unicode());
            if (Text::isLetter(c) || Text::isNumber(c)) {
                if (tokenBegin < 0) {
                    tokenBegin = i;
                    firstEnd = next;
                }
            } else if (tokenBegin >= 0) {
                onToken(tokenBegin, i, firstEnd);
                tokenBegin = -1;
            }
            i = next;
        }
    } else {
        const QList<qsizetype> bounds = Text::graphemeBoundaries(text);
        for (qsizetype k = 1; k < bounds.size(); ++k) {
            const qsizetype begin = bounds[k - 1];
            const qsizetype end = bounds[k];
            const QStringView character = text.sliced(begin, end - begin);
            if (Text::isLetterOrNumber(character)) {
                if (tokenBegin < 0) {
                    tokenBegin = begin;
                    firstEnd = end;
                }
                continue;
            }
            if (tokenBegin >= 0) {
                onToken(tokenBegin, begin, firstEnd);
                tokenBegin = -1;
            }
            if (irregular && end - begin > 1 && holdsLetterOrNumberAfterFirstScalar(character))
                *irregular = true;
        }
    }
    if (tokenBegin >= 0)
        onToken(tokenBegin, text.size(), firstEnd);
}

// Where `needle` (not empty) first occurs in the `size` units of `text` (UTF-16 units, or Latin-1
// bytes: each its unit), unit by unit, or -1: for the short texts of the ranking (tokens,
// initials), where a plain loop beats a general search.
template <typename Unit> qsizetype firstOccurrence(const Unit *text, qsizetype size, QStringView needle)
{
    const auto unitAt = [text](qsizetype i) {
        if constexpr (std::is_same_v<Unit, char>)
            return char16_t(uchar(text[i]));
        else
            return text[i];
    };
    const char16_t *needleUnits = needle.utf16();
    const qsizetype needleSize = needle.size();
    for (qsizetype at = 0; at + needleSize <= size; ++at) {
        if (unitAt(at) != needleUnits[0])
            continue;
        qsizetype i = 1;
        while (i < needleSize && unitAt(at + i) == needleUnits[i])
            ++i;
        if (i == needleSize)
            return at;
    }
    return -1;
}

inline qsizetype firstOccurrence(QStringView text, QStringView needle)
{
    return firstOccurrence(text.utf16(), text.size(), needle);
}

inline qsizetype firstOccurrence(QLatin1StringView text, QStringView needle)
{
    return firstOccurrence(text.data(), text.size(), needle);
}

// Whether `text` begins with the units of `start`.
inline bool startsWithUnits(QStringView text, QStringView start)
{
    return text.size() >= start.size() &&
           std::equal(start.utf16(), start.utf16() + start.size(), text.utf16());
}

// The tokens of a field's text (forEachToken), as views into it.
QList<QStringView> cellTokens(QStringView text);

} // namespace SearchText
