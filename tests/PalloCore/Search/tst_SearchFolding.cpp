// The search folding, the letter and number tests and the grapheme walk of the text module.
#include "PalloCore/Common/Text.h"

#include <QRandomGenerator>
#include <QtTest>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace {

// The folding done the long way, on the whole text at once: width forms mapped, full case
// folding, canonical decomposition, nonspacing diacritics (except viramas) removed, lower case,
// canonical composition.
QString referenceFold(const QString &text, bool width)
{
    // All the ICU calls below share this one status. ICU functions return without doing anything
    // once it holds a failure, so the single check after the normalization covers every step
    // before it.
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfkd = unorm2_getNFKDInstance(&status);
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
    QString mapped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is read as one scalar and the index moves past its second half. A
        // surrogate without its partner keeps its own unit value, so it goes through the remaining
        // steps as itself.
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // Only wide and narrow forms are mapped here: U+FF21 becomes "A" and U+3000 a plain space.
        // Other compatibility characters pass unchanged; the ligature U+FB01, for example, is
        // expanded later by the case folding. With width false, length stays -1 and the scalar is
        // copied as it is.
        const int type = u_getIntPropertyValue(UChar32(c), UCHAR_DECOMPOSITION_TYPE);
        UChar buffer[32];
        int32_t length = -1;
        if (width && (type == U_DT_WIDE || type == U_DT_NARROW))
            length = unorm2_getDecomposition(nfkd, UChar32(c), buffer, 32, &status);
        if (length > 0)
            mapped.append(reinterpret_cast<const QChar *>(buffer), length);
        else
            mapped.append(QString::fromUcs4(&c, 1));
    }
    // Both buffers are sized for growth: one unit can fold to three (U+0390) and decompose to four
    // (U+1F82). The extra 8 keeps the buffer non-empty for an empty text. A buffer too small would
    // put an error in status.
    std::vector<UChar> folded(size_t(mapped.size() * 4 + 8));
    const int32_t foldedLength =
        u_strFoldCase(folded.data(), int32_t(folded.size()), reinterpret_cast<const UChar *>(mapped.utf16()),
                      int32_t(mapped.size()), U_FOLD_CASE_DEFAULT, &status);
    // Decomposition has to follow the folding and come before the filter, because a precomposed
    // letter such as "é" only shows its accent as a separate mark once it is split.
    std::vector<UChar> decomposed(size_t(foldedLength * 4 + 8));
    const int32_t decomposedLength = unorm2_normalize(nfd, folded.data(), foldedLength, decomposed.data(),
                                                      int32_t(decomposed.size()), &status);
    Q_ASSERT(U_SUCCESS(status));
    QString kept;
    for (int32_t i = 0; i < decomposedLength;) {
        UChar32 c;
        U16_NEXT(decomposed.data(), i, decomposedLength, c);
        // Combining class 9 is that of the viramas, so U+094D stays while the vowel sign U+0941, a
        // nonspacing mark of another class, goes. Spacing marks such as U+093F don't match the
        // type test and stay too.
        if ((u_charType(c) == U_NON_SPACING_MARK && u_getCombiningClass(c) != 9) || (c >= 0xFE00 && c <= 0xFE0F))
            continue;
        // Case folding doesn't give small letters everywhere: it takes the small Cherokee letter
        // U+AB70 to the capital U+13A0. Lower casing afterwards brings such letters back to their
        // small form.
        const char32_t lower = char32_t(u_tolower(c));
        kept.append(QString::fromUcs4(&lower, 1));
    }
    // Composing last joins what the decomposition split and the filter kept. Hangul syllables
    // depend on it: they were taken apart into jamo above and would otherwise come out in pieces.
    return kept.normalized(QString::NormalizationForm_C);
}

// The explicit length of 1 matters for U+0000, which gives a string of one unit rather than an
// empty one. Scalars above U+FFFF give two units.
QString scalar(char32_t c) { return QString::fromUcs4(&c, 1); }

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data: it runs the data slot
// first, then the test once for each row. The two slots without a partner make their own input.
class tst_SearchFolding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folding_data();
    void folding();
    void everyScalarFoldsLikeTheWholeText();
    void mixedTextsFoldLikeTheReference();
    void classification_data();
    void classification();
    void graphemeWalkMatchesTheBreakIterator_data();
    void graphemeWalkMatchesTheBreakIterator();
};

void tst_SearchFolding::folding_data()
{
    // The test fetches these columns by name and type, so a renamed column has to change in
    // folding() as well. Every row needs a value for each of the three, in this order.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search"); // case, diacritics and width
    QTest::addColumn<QString>("names");  // case and diacritics, width kept

    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("ascii") << "Anna LEE-2"
                           << "anna lee-2"
                           << "anna lee-2";
    QTest::newRow("precomposed diacritics") << QStringLiteral("Zoë Núñez") << "zoe nunez"
                                            << "zoe nunez";
    QTest::newRow("combining marks") << QStringLiteral("Jose\u0301 Zoe\u0308") << "jose zoe"
                                     << "jose zoe";
    QTest::newRow("Vietnamese, stacked marks") << QStringLiteral("Nguyễn") << "nguyen"
                                               << "nguyen";
    // The sharp s is one unit that folds to two, so the 14 units of this text give 15. Code that
    // assumed folded and original offsets to be equal would go wrong here.
    QTest::newRow("German sharp s grows") << QStringLiteral("Straße STRASSE") << "strasse strasse"
                                          << "strasse strasse";
    QTest::newRow("capital sharp s") << QStringLiteral("\u1E9E") << "ss"
                                     << "ss";
    QTest::newRow("ligature") << QStringLiteral("\uFB01ne") << "fine"
                              << "fine";
    // U+0130 ends as a plain "i": its dot becomes the combining mark U+0307, which is then removed
    // like any other diacritic.
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul") << "istanbul"
                                      << "istanbul";
    // With width kept, the letters are still lowered but within their own block: U+FF2B becomes
    // U+FF4B, not "k".
    QTest::newRow("full-width name") << QStringLiteral("\uFF2B\uFF45\uFF4E") << "ken"
                                     << QStringLiteral("\uFF4B\uFF45\uFF4E");
    QTest::newRow("ideographic space") << QStringLiteral("a\u3000b") << "a b" << QStringLiteral("a\u3000b");
    // The half-width voicing mark is a modifier letter; only its wide form is a combining mark.
    QTest::newRow("half-width katakana with voicing mark")
        << QStringLiteral("\uFF76\uFF9E") << QStringLiteral("\u30AB") << QStringLiteral("\uFF76\uFF9E");
    // A capital sigma at the end of a word gives the ordinary small sigma, not the final form.
    // Folding looks at no context, so the same letter matches wherever it stands in a word.
    QTest::newRow("Greek tonos and final sigma")
        << QStringLiteral("ΈΛΕΝΑΣ") << QStringLiteral("ελενασ") << QStringLiteral("ελενασ");
    // The short i decomposes into и and a breve, so it loses the breve and equals и, just as ё
    // becomes е.
    QTest::newRow("Cyrillic yo and short i")
        << QStringLiteral("Алёна Андрей") << QStringLiteral("алена андреи") << QStringLiteral("алена андреи");
    // The vowel sign u is a nonspacing mark like any other; the virama stays.
    QTest::newRow("virama stays") << QStringLiteral("अर्जुन") << QStringLiteral("अर्जन")
                                  << QStringLiteral("अर्जन");
    // Alef with hamza decomposes into a bare alef and the nonspacing mark U+0654, so removing
    // marks is enough. The same holds for hamza below, madda, and the waw and yeh forms in the
    // next rows.
    QTest::newRow("Arabic hamza above") << QStringLiteral("أحمد") << QStringLiteral("احمد")
                                        << QStringLiteral("احمد");
    QTest::newRow("Arabic hamza below") << QStringLiteral("إبراهيم") << QStringLiteral("ابراهيم")
                                        << QStringLiteral("ابراهيم");
    QTest::newRow("Arabic madda") << QStringLiteral("آدم") << QStringLiteral("ادم") << QStringLiteral("ادم");
    QTest::newRow("Arabic hamza on waw and on yeh") << QStringLiteral("مؤمن هانئ")
                                                    << QStringLiteral("مومن هاني") << QStringLiteral("مومن هاني");
    QTest::newRow("Arabic short vowels and shadda") << QStringLiteral("مُحَمَّد") << QStringLiteral("محمد")
                                                    << QStringLiteral("محمد");
    // U+0621 is a letter of its own with no decomposition, so nothing is split off and it has to
    // survive.
    QTest::newRow("Arabic lone hamza letter kept") << QStringLiteral("ء") << QStringLiteral("ء")
                                                   << QStringLiteral("ء");
    QTest::newRow("Hebrew points and dagesh") << QStringLiteral("שָׁלוֹם בּ") << QStringLiteral("שלום ב")
                                              << QStringLiteral("שלום ב");
    QTest::newRow("variation selector") << QStringLiteral("葛︀ ❤️")
                                        << QStringLiteral("葛 ❤") << QStringLiteral("葛 ❤");
    QTest::newRow("Chinese and Hangul unchanged")
        << QStringLiteral("王伟 민준") << QStringLiteral("王伟 민준") << QStringLiteral("王伟 민준");
    QTest::newRow("Hangul jamo compose")
        << QStringLiteral("\u1100\u1161\u11A8") << QStringLiteral("\uAC01") << QStringLiteral("\uAC01");
    // The zero-width joiner U+200D is a format character, not a nonspacing mark, so the sequence
    // stays joined and only "Ada" changes.
    QTest::newRow("emoji kept") << QStringLiteral("\U0001F469\u200D\U0001F4BB Ada")
                                << QStringLiteral("\U0001F469\u200D\U0001F4BB ada")
                                << QStringLiteral("\U0001F469\u200D\U0001F4BB ada");
    QTest::newRow("skin tone kept") << QStringLiteral("\U0001F44D\U0001F3FD")
                                    << QStringLiteral("\U0001F44D\U0001F3FD")
                                    << QStringLiteral("\U0001F44D\U0001F3FD");
    QTest::newRow("lone surrogate kept")
        << QString(QChar(0xD800)) + "A" << QString(QChar(0xD800)) + "a" << QString(QChar(0xD800)) + "a";
}

void tst_SearchFolding::folding()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, names);

    QCOMPARE(Text::searchFolded(text), search);
    QCOMPARE(Text::searchFolded(text, Text::Folding::caseAndDiacritics), names);
    // Starting from a non-empty string shows that the appending form adds to what is there instead
    // of replacing it.
    QString appended = QStringLiteral("x");
    Text::appendSearchFolded(text, appended);
    QCOMPARE(appended, QStringLiteral("x") + search);
    // Folding is idempotent.
    QCOMPARE(Text::searchFolded(search), search);
}

// The folding tables and shortcuts agree with folding the long way, for every scalar of the basic
// plane and a sample of the others.
void tst_SearchFolding::everyScalarFoldsLikeTheWholeText()
{
    // Mismatches are collected, ten at most, rather than ending the test at the first, so one run
    // shows whether a whole range is off. The list is captured by reference and read once at the
    // end.
    QStringList failures;
    const auto check = [&](char32_t c) {
        const QString text = scalar(c);
        for (const bool width : {true, false}) {
            const QString folded = Text::searchFolded(text, width ? Text::Folding::caseDiacriticsAndWidth
                                                                  : Text::Folding::caseAndDiacritics);
            const QString expected = referenceFold(text, width);
            if (folded != expected && failures.size() < 10)
                failures.append(
                    QStringLiteral("U+%1 width %2").arg(uint(c), 4, 16, QLatin1Char('0')).arg(width));
        }
    };
    // Surrogates are left out because they are not scalars.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c < 0xD800 || c > 0xDFFF)
            check(c);
    }
    // An odd step moves through all sixteen last hex digits (U+10000, U+10007, U+1000E, U+10015),
    // so the sample doesn't keep hitting the same column of a block. It takes about 150,000 of the
    // million scalars above the basic plane.
    for (char32_t c = 0x10000; c < 0x110000; c += 7)
        check(c);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u", ")));
}

void tst_SearchFolding::mixedTextsFoldLikeTheReference()
{
    // Pieces that interact: marks after letters, jamo after syllables, width forms, expansions.
    const QStringList pieces{"a",      "Z",      "\u0301", "\u0308", "\u094D", "\u0915", "\u1100",
                             "\u1161", "\u11A8", "\uAC00", "\uFF21", "\uFF9E", "\uFF76", "\u00DF",
                             "\uFB03", "\u0130", " ",      "-",      "\u03A3", "\u0345", "\U0001F44D",
                             "\u0E48", "\u0E01", "\u05B4", "\u05D0", "\u3099", "\u304B", "1",      "\u0627",
                             "\u0654", "\u0655", "\u0653", "\u0623", "\uFE0F", "\u0941"};
    // The fixed seed gives the same 3000 texts in each run, so a failing text comes back when the
    // test is repeated. Changing the list of pieces or their order changes the texts.
    QRandomGenerator random(42);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // bounded(8) gives 0 to 7, so a text has one to eight pieces, and a piece may occur more
        // than once.
        const int length = 1 + int(random.bounded(8));
        for (int i = 0; i < length; ++i)
            text += pieces.at(int(random.bounded(quint32(pieces.size()))));
        QCOMPARE(Text::searchFolded(text), referenceFold(text, true));
        QCOMPARE(Text::searchFolded(text, Text::Folding::caseAndDiacritics), referenceFold(text, false));
    }
}

void tst_SearchFolding::classification_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<bool>("letter");
    QTest::addColumn<bool>("number");

    QTest::newRow("ascii letter") << "a" << true << false;
    QTest::newRow("ascii digit") << "7" << false << true;
    QTest::newRow("punctuation") << "-" << false << false;
    QTest::newRow("underscore") << "_" << false << false;
    QTest::newRow("space") << " " << false << false;
    QTest::newRow("precomposed letter") << QStringLiteral("é") << true << false;
    QTest::newRow("letter with combining mark") << QStringLiteral("e\u0301") << true << false;
    // The two tests don't exclude each other: this ideograph is a letter that also has the numeric
    // value 1. The Roman numeral below likewise counts as both.
    QTest::newRow("ideograph one is a letter and a number") << QStringLiteral("一") << true << true;
    QTest::newRow("ideograph") << QStringLiteral("伟") << true << false;
    QTest::newRow("vulgar fraction") << QStringLiteral("½") << false << true;
    QTest::newRow("Roman numeral") << QStringLiteral("Ⅻ") << true << true;
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("٣") << false << true;
    // A vowel sign counts as a letter although it is a mark, whereas the accent U+0301 on its own,
    // further down, is neither.
    QTest::newRow("Devanagari vowel sign") << QStringLiteral("\u093F") << true << false;
    QTest::newRow("Hangul syllable") << QStringLiteral("민") << true << false;
    QTest::newRow("full-width letter") << QStringLiteral("\uFF21") << true << false;
    QTest::newRow("emoji") << QStringLiteral("\U0001F600") << false << false;
    QTest::newRow("keycap one is a number by its first scalar")
        << QStringLiteral("1\uFE0F\u20E3") << false << true;
    QTest::newRow("combining mark alone") << QStringLiteral("\u0301") << false << false;
    QTest::newRow("mathematical bold letter") << QStringLiteral("\U0001D400") << true << false;
}

void tst_SearchFolding::classification()
{
    QFETCH(QString, character);
    QFETCH(bool, letter);
    QFETCH(bool, number);

    // The character may be a cluster of several scalars, and its first one decides. The keycap row
    // is a number through its "1", whatever follows. isLetterOrNumber takes the whole cluster and
    // must come to the same answer.
    const char32_t first = Text::firstScalar(character);
    QCOMPARE(Text::isLetter(first), letter);
    QCOMPARE(Text::isNumber(first), number);
    QCOMPARE(Text::isLetterOrNumber(character), letter || number);
}

void tst_SearchFolding::graphemeWalkMatchesTheBreakIterator_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("ascii") << "Anna Lee";
    // CR LF is one grapheme while a lone CR is one too, so the boundaries are 0, 1, 3, 4, 5 and 6.
    QTest::newRow("CR LF") << "a\r\nb\rc";
    QTest::newRow("Cyrillic and CJK") << QStringLiteral("Мария 王伟");
    QTest::newRow("combining marks") << QStringLiteral("Jose\u0301 e\u0301\u0308");
    QTest::newRow("surrogate letters") << QStringLiteral("\U0001D400\U00020000x");
    // The family is one grapheme of eight units (three pairs and two joiners) and the flag one of
    // four, which gives the boundaries 0, 8 and 12.
    QTest::newRow("ZWJ family and flag")
        << QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467\U0001F1F3\U0001F1F4");
    QTest::newRow("Hangul jamo") << QStringLiteral("\u1100\u1161\u11A8\uAC00");
    QTest::newRow("Devanagari") << QStringLiteral("अर्जुन प्रिया");
    QTest::newRow("lone surrogates") << QString(QChar(0xDC00)) + "a" + QChar(0xD800);
}

void tst_SearchFolding::graphemeWalkMatchesTheBreakIterator()
{
    QFETCH(QString, text);
    // Starting with 0 makes the list comparable with the boundaries. For an empty text the walk
    // reports nothing, so the expected boundaries are just 0 and the count is 0.
    QList<qsizetype> walked{0};
    Text::forEachGrapheme(text, [&](qsizetype begin, qsizetype end) {
        // Each grapheme has to begin where the last one ended, so the walk can neither skip units
        // nor overlap.
        QCOMPARE(begin, walked.last());
        walked.append(end);
    });
    QCOMPARE(walked, Text::graphemeBoundaries(text));
    QCOMPARE(walked.size() - 1, Text::graphemeCount(text));
}

// This main sets up a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(tst_SearchFolding)
#include "tst_SearchFolding.moc"
