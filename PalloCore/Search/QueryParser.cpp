/*
 * Splits search-field text at whitespace in one pass and sorts each word into a circle filter or
 * into search terms. Words that begin with "#" become filter keys and add no terms; other words
 * are folded, then cut into tokens. The question and empty flags come last because they depend on
 * the finished lists.
 */
#include "PalloCore/Search/QueryParser.h"

#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/Tag.h"
#include "PalloCore/Search/SearchText.h"

namespace {

// Whether `text` begins with the character `c` (a whole character: "#" followed by a combining
// mark is another character).
bool beginsWithCharacter(QStringView text, char16_t c)
{
    return !text.isEmpty() && text[0] == c && Text::graphemePrefix(text.left(8).toString(), 1).size() == 1;
}

bool endsWithCharacter(QStringView text, char16_t c)
{
    if (text.isEmpty() || text.back() != c)
        return false;
    const QList<qsizetype> bounds = Text::graphemeBoundaries(text.right(8));
    // The last cluster must be exactly one unit long; for "?" alone the bounds are 0 and 1.
    return bounds.size() >= 2 && bounds[bounds.size() - 2] == bounds.back() - 1;
}

} // namespace

const QSet<QString> &QueryParser::questionWords()
{
    // Compared with folded terms, so an entry must be one lower-case run of letters or numbers.
    static const QSet<QString> words{
        QStringLiteral("who"),     QStringLiteral("whose"),  QStringLiteral("which"),
        QStringLiteral("that"),    QStringLiteral("from"),   QStringLiteral("met"),
        QStringLiteral("haven"),   QStringLiteral("since"),  QStringLiteral("people"),
        QStringLiteral("someone"), QStringLiteral("anyone"),
    };
    return words;
}

ParsedQuery QueryParser::parse(const QString &text)
{
    ParsedQuery query;
    query.raw = text;
    const QString trimmed = Text::trimmed(text);
    const QStringView all(trimmed);

    QString folded;
    qsizetype wordBegin = -1;
    const auto takeWord = [&](qsizetype end) {
        const QStringView word = all.sliced(wordBegin, end - wordBegin);
        if (beginsWithCharacter(word, u'#')) {
            const QStringView rest = word.sliced(1);
            // A lone "#" adds neither a filter nor a term.
            if (!rest.isEmpty())
                query.tagFilters.append(Tag::normalizedNameKey(rest.toString()));
            return;
        }
        folded.clear();
        Text::appendSearchFolded(word, folded);
        // One word can give several terms: "anna-maria" gives "anna" and "maria".
        SearchText::forEachToken(folded, [&](qsizetype begin, qsizetype tokenEnd, qsizetype) {
            query.terms.append(folded.sliced(begin, tokenEnd - begin));
        });
    };
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (Text::isWhitespace(all[i].unicode())) {
            if (wordBegin >= 0)
                takeWord(i);
            // Reset only after takeWord, which reads wordBegin.
            wordBegin = -1;
        } else if (wordBegin < 0) {
            wordBegin = i;
        }
    }
    // Trimmed text has no closing whitespace, so the last word is taken here.
    if (wordBegin >= 0)
        takeWord(all.size());

    query.isQuestion = endsWithCharacter(all, u'?');
    // Filters don't count: "who knows anna #work" has three terms and is no question.
    if (!query.isQuestion && query.terms.size() >= 4) {
        const QSet<QString> &words = questionWords();
        query.isQuestion = std::any_of(query.terms.cbegin(), query.terms.cend(),
                                       [&](const QString &term) { return words.contains(term); });
    }
    query.isEmpty = query.terms.isEmpty() && query.tagFilters.isEmpty();
    return query;
}
