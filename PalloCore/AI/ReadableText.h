#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

// A note's text as its reader sees it, for finding a person's name in it: escapes decoded,
// disguises undone and other scripts in Latin letters. Pure functions, any thread.
namespace ReadableText {

bool isLineBreak(QChar c);
bool isHorizontalSpace(QChar c);

// `text` decoded: percent-encoded UTF-8 ("Ren%C3%A9e") and HTML character references. In a URL's
// query a "+" between two letters is the space it stands for ("?q=Renee+Angstrom").
QString decoded(const QString &text);

// `plain` (NFKC, without format characters) with what hides or disguises a name undone: fillers
// left out, small capitals and look-alike letters inside a Latin word written as Latin, and words
// of other scripts transliterated to Latin. `transliterated` receives the stretches of the result
// that were transliterated.
QString inLatinLetters(const QString &plain, QList<std::pair<qsizetype, qsizetype>> &transliterated);

// The consonants of a folded word, by which a word transliterated from another script is compared
// with a name ("renee angstrom" and "rene angstrem" have the same).
QString looseKey(QStringView folded);

} // namespace ReadableText
