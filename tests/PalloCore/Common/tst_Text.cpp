/*
 * Checks the helpers of Text against tables of sample texts, names, UUIDs and dates. Qt Test runs
 * a slot whose name ends in _data first to fill a table, then calls the slot of the same name once
 * per row, where QFETCH reads the columns by name and type. The class has no fields, so the slots
 * share no state of their own. Some helpers check each other: parseUuid is read back through
 * uuidText, and isoDateText through parseIsoDate and wholeSeconds, so a change to one can fail the
 * test of another.
 */
#include "PalloCore/Common/Text.h"

#include <QtTest>

#include <algorithm>

// Qt Test finds the slots through the meta-object, so a test has to stay a private slot. Renaming
// a test without its _data slot parts it from its table, and QFETCH then finds no data.
class tst_Text : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void trimming_data();
    void trimming();
    void collapsedWhitespace_data();
    void collapsedWhitespace();
    void withoutHiddenControls_data();
    void withoutHiddenControls();
    void graphemes_data();
    void graphemes();
    void graphemePrefixNeverSplitsACluster();
    void caseMapping_data();
    void caseMapping();
    void nfcComposes();
    void nameOrder_data();
    void nameOrder();
    void nameOrderSortsAList();
    void uuidText();
    void parseUuid_data();
    void parseUuid();
    void isoDateText_data();
    void isoDateText();
    void parseIsoDate_data();
    void parseIsoDate();
    void wholeSeconds_data();
    void wholeSeconds();
    void secondsSince1970Text_data();
    void secondsSince1970Text();
};

void tst_Text::trimming_data()
{
    // Values are streamed in the order the columns are added. A plain literal fits a QString
    // column because Qt Test converts it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<bool>("containsWhitespace");

    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("plain") << "Ana"
                           << "Ana" << false;
    // The space between the words stays, only the ends are cut. The last column describes the
    // untrimmed input, so it is true although it would also be true of the result here.
    QTest::newRow("spaces and newline") << "  Ana Lee \n"
                                        << "Ana Lee" << true;
    QTest::newRow("tab, CR, vertical tab, form feed") << QStringLiteral("\t\r\v\fAna\t") << "Ana" << true;
    QTest::newRow("no-break space and ideographic space")
        << QStringLiteral("\u00A0Ana\u3000") << "Ana" << true;
    QTest::newRow("next line, line and paragraph separators")
        << QStringLiteral("\u0085\u2028Ana\u2029") << "Ana" << true;
    QTest::newRow("en quad and narrow no-break space") << QStringLiteral("\u2000Ana\u202F") << "Ana" << true;
    // U+200B lacks the Unicode White_Space property, so it stays at both ends and does not count
    // as white space.
    QTest::newRow("zero-width space is not white space")
        << QStringLiteral("\u200BAna\u200B") << QStringLiteral("\u200BAna\u200B") << false;
    // The one row where the result is empty but the input does contain white space, which keeps
    // isBlank apart from containsWhitespace.
    QTest::newRow("only white space") << QStringLiteral(" \n\t\u00A0") << "" << true;
}

void tst_Text::trimming()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QFETCH(bool, containsWhitespace);

    QCOMPARE(Text::trimmed(text), trimmed);
    // Blank means nothing is left after trimming, and counts is its opposite for a text that is
    // present. "Ana" gives isBlank false and counts true; an empty text gives true and false.
    QCOMPARE(Text::isBlank(text), trimmed.isEmpty());
    QCOMPARE(Text::counts(std::optional<QString>(text)), !trimmed.isEmpty());
    QCOMPARE(Text::containsWhitespace(text), containsWhitespace);
    // An absent text counts no more than a blank one does.
    QVERIFY(!Text::counts(std::nullopt));
}

void tst_Text::collapsedWhitespace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("collapsed");

    QTest::newRow("runs and ends") << QStringLiteral("  Movie \t Lover\n") << "Movie Lover";
    // A single U+2028 also turns into a plain space, so it is not enough to shorten runs of two or
    // more.
    QTest::newRow("mixed separators") << QStringLiteral("a\u2028b\u00A0\u00A0c") << "a b c";
    // A text of white space alone leaves nothing, not one space.
    QTest::newRow("only white space") << QStringLiteral(" \n ") << "";
    QTest::newRow("nothing to do") << "a b"
                                   << "a b";
}

void tst_Text::collapsedWhitespace()
{
    QFETCH(QString, text);
    QFETCH(QString, collapsed);
    QCOMPARE(Text::collapsedWhitespace(text), collapsed);
}

// What each hidden control becomes, and the ordinary text around it that stays as it is.
void tst_Text::withoutHiddenControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");

    // A QString carries its length, so the NUL survives the joining below; a text read from a char
    // pointer would end at it.
    const QString nul(QChar(0));
    QTest::newRow("NUL and BEL removed") << QStringLiteral("Lunch") + nul + QStringLiteral(" with\u0007 Ada")
                                         << "Lunch with Ada";
    // Only the control characters go, not the terminal sequence they start: after ESC is dropped,
    // "[31m" remains as ordinary text.
    QTest::newRow("ESC, DEL and C1 removed")
        << QStringLiteral("\u001B[31mAda\u007F\u0080\u009B\u009F") << "[31mAda";
    QTest::newRow("override and pop removed") << QStringLiteral("with \u202EAda\u202C") << "with Ada";
    QTest::newRow("embeddings removed") << QStringLiteral("\u202Aa\u202C \u202Bb\u202C \u202Dc\u202C") << "a b c";
    QTest::newRow("isolates removed") << QStringLiteral("\u2066Ada\u2069 \u2067Ben\u2069 \u2068Cy\u2069")
                                      << "Ada Ben Cy";
    QTest::newRow("line and paragraph separators become line feeds")
        << QStringLiteral("one\u2028two\u2029three") << "one\ntwo\nthree";
    // CR LF has to be taken as a pair, or "a\r\nb" would gain an empty line. NEL (U+0085) lies in
    // the C1 range removed above, so it must become a line feed before or instead of that removal.
    QTest::newRow("CR LF, CR, VT, FF and NEL become one line feed each")
        << QStringLiteral("a\r\nb\rc\u000Bd\u000Ce\u0085f") << "a\nb\nc\nd\ne\nf";
    QTest::newRow("tab and line feed stay") << "a\tb\nc"
                                            << "a\tb\nc";
    // U+200F, U+200E and U+061C open no scope that reaches over later text, unlike the embeddings,
    // overrides and isolates above, and mixed-direction text needs them to display in the right
    // order.
    QTest::newRow("direction marks stay") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD\u200F (Ada)\u200E \u061C")
                                          << QStringLiteral("\u05E9\u05DC\u05D5\u05DD\u200F (Ada)\u200E \u061C");
    // Without the joiners (U+200D) the family would fall apart into separate emoji, and U+FE0F
    // selects the emoji form of the heart.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467\uFE0F \u2764\uFE0F");
    QTest::newRow("emoji with joiners and selectors stay") << family << family;
    const QString marks = QStringLiteral("Jose\u0301 \u0928\u093F\u0915 \u0627\u064E\u0644");
    QTest::newRow("combining marks stay") << marks << marks;
    QTest::newRow("right-to-left letters stay") << QStringLiteral("\u05D0\u05D3\u05D4 \u0639\u0644\u064A")
                                                << QStringLiteral("\u05D0\u05D3\u05D4 \u0639\u0644\u064A");
    // These share the Unicode category Cf with the removed direction controls, so removing by
    // category alone would delete too much.
    QTest::newRow("zero-width and format characters stay")
        << QStringLiteral("Re\u00ADnee\u200B\u2060\uFEFF") << QStringLiteral("Re\u00ADnee\u200B\u2060\uFEFF");
    QTest::newRow("only controls") << QStringLiteral("\u202E\u0007\u2066\u2069") << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_Text::withoutHiddenControls()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(Text::withoutHiddenControls(text), clean);
    // Cleaning twice changes nothing more.
    QCOMPARE(Text::withoutHiddenControls(clean), clean);
}

void tst_Text::graphemes_data()
{
    QTest::addColumn<QString>("text");
    // The column type must match exactly, which is why the rows wrap their counts in qsizetype
    // instead of streaming a plain int.
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("firstTwo");

    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // one cluster
    const QString flag = QStringLiteral("\U0001F1F3\U0001F1F4");                         // one cluster
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");                        // with skin tone

    QTest::newRow("empty") << "" << qsizetype(0) << "";
    QTest::newRow("ascii") << "abc" << qsizetype(3) << "ab";
    QTest::newRow("CR LF is one character") << "\r\nx" << qsizetype(2) << "\r\nx";
    // Four UTF-16 units but three characters. The prefix of two keeps the accent with its e and
    // leaves it decomposed, so it is three units long.
    QTest::newRow("decomposed e acute")
        << QStringLiteral("e\u0301t\u00E9") << qsizetype(3) << QStringLiteral("e\u0301t");
    // Each family is three surrogate pairs and two joiners, 8 units. The text has 17 units and 3
    // characters, and the first two characters take 16 units.
    QTest::newRow("ZWJ family") << family + family + "x" << qsizetype(3) << family + family;
    // Regional indicators pair up from the start, so four in a row are two flags, not one cluster.
    QTest::newRow("flags") << flag + flag << qsizetype(2) << flag + flag;
    QTest::newRow("skin tone") << thumb + "!" + thumb << qsizetype(3) << thumb + "!";
    // The first three jamo form one syllable; the next leading consonant begins a second one.
    QTest::newRow("hangul jamo") << QStringLiteral("\u1100\u1161\u11A8\u1100") << qsizetype(2)
                                 << QStringLiteral("\u1100\u1161\u11A8\u1100");
}

void tst_Text::graphemes()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(QString, firstTwo);

    QCOMPARE(Text::graphemeCount(text), count);
    QCOMPARE(Text::graphemePrefix(text, 2), firstTwo);
    // Asking for more characters than there are returns the whole text, also for the empty row,
    // where 5 are asked of 0.
    QCOMPARE(Text::graphemePrefix(text, count + 5), text);
    // Zero and negative counts give an empty text. QString compares null and empty as equal, so
    // either form passes.
    QCOMPARE(Text::graphemePrefix(text, 0), QString());
    QCOMPARE(Text::graphemePrefix(text, -1), QString());
}

void tst_Text::graphemePrefixNeverSplitsACluster()
{
    // 450 thumbs with a skin tone: 1,800 UTF-16 units, 450 characters.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString text = thumb.repeated(450);
    QCOMPARE(Text::graphemeCount(text), qsizetype(450));
    // 400 characters are 1,600 units here. A cut after 400 units would keep only 100 thumbs.
    QCOMPARE(Text::graphemePrefix(text, 400), thumb.repeated(400));
}

void tst_Text::caseMapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");

    QTest::newRow("ascii") << "Ana Lee"
                           << "ana lee"
                           << "ANA LEE";
    // The result may be longer than the input: six letters become seven, so callers cannot count
    // on an unchanged length.
    QTest::newRow("sharp s upper-cases to SS")
        << QStringLiteral("straße") << QStringLiteral("straße") << QStringLiteral("STRASSE");
    // Lower-casing turns one unit into two, a plain i and the combining dot U+0307.
    QTest::newRow("dotted capital I, full mapping")
        << QStringLiteral("\u0130") << QStringLiteral("i\u0307") << QStringLiteral("\u0130");
    // The last sigma becomes σ like the one any other position would give, not the word-final ς.
    QTest::newRow("no final-sigma rule")
        << QStringLiteral("ΟΔΟΣ") << QStringLiteral("οδοσ") << QStringLiteral("ΟΔΟΣ");
    QTest::newRow("ligature upper-cases to two letters")
        << QStringLiteral("\uFB01") << QStringLiteral("\uFB01") << QStringLiteral("FI");
    QTest::newRow("emoji unchanged") << QStringLiteral("\U0001F98A") << QStringLiteral("\U0001F98A")
                                     << QStringLiteral("\U0001F98A");
}

void tst_Text::caseMapping()
{
    QFETCH(QString, text);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QCOMPARE(Text::lowercased(text), lower);
    QCOMPARE(Text::uppercased(text), upper);
}

void tst_Text::nfcComposes()
{
    // Five units become four as e and U+0301 join into U+00E9; a text already composed comes back
    // the same.
    QCOMPARE(Text::nfc(QStringLiteral("Cafe\u0301")), QStringLiteral("Caf\u00E9"));
    QCOMPARE(Text::nfc(QStringLiteral("Caf\u00E9")), QStringLiteral("Caf\u00E9"));
}

void tst_Text::nameOrder_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
    // Depends on the machine that runs the test, so the expectations in nameOrder must hold in
    // whatever locale it has.
    QTest::newRow("process default") << QLocale();
}

void tst_Text::nameOrder()
{
    QFETCH(QLocale, locale);

    // Digit runs compare by value. Character by character, "Anna 10" would come first because 1
    // sorts before 2.
    QVERIFY(Text::compareNames(QStringLiteral("Anna 2"), QStringLiteral("Anna 10"), locale) < 0);
    QVERIFY(Text::compareNames(QStringLiteral("Anna 10"), QStringLiteral("Anna 2"), locale) > 0);
    // Zero means equal rank, not equal text, so compareNames cannot serve as a test for identical
    // names.
    QCOMPARE(Text::compareNames(QStringLiteral("anna lee"), QStringLiteral("ANNA LEE"), locale), 0);
    // By code unit the capital C would precede b; ignoring case puts bo first.
    QVERIFY(Text::compareNames(QStringLiteral("bo"), QStringLiteral("Carl"), locale) < 0);
    // The ë ranks as an e, before l. Its raw code, U+00EB, would put it after.
    QVERIFY(Text::compareNames(QStringLiteral("Zoë"), QStringLiteral("Zoltan"), locale) < 0);
    QVERIFY(Text::nameCollator(locale).numericMode());
}

void tst_Text::nameOrderSortsAList()
{
    QStringList names{"anna 10", "Bo", "Anna 2", "anna 1", "Émile", "Eve"};
    // No two of these names rank equal, so the expected list is the only possible result even
    // though std::sort is not stable.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return Text::compareNames(a, b, QLocale::c()) < 0; });
    QCOMPARE(names, (QStringList{"anna 1", "Anna 2", "anna 10", "Bo", "Émile", "Eve"}));
}

void tst_Text::uuidText()
{
    // QUuid reads the braced lower-case form; uuidText must drop the braces and write capitals.
    const QUuid uuid = QUuid::fromString(QStringLiteral("{abcdef01-2345-6789-abcd-ef0123456789}"));
    QCOMPARE(Text::uuidText(uuid), QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789"));
}

void tst_Text::parseUuid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("upper") << "ABCDEF01-2345-6789-ABCD-EF0123456789" << true;
    QTest::newRow("lower") << "abcdef01-2345-6789-abcd-ef0123456789" << true;
    // QUuid::fromString returns the nil UUID on failure, so a null result alone cannot tell bad
    // input from this valid text.
    QTest::newRow("nil uuid") << "00000000-0000-0000-0000-000000000000" << true;
    QTest::newRow("braces") << "{abcdef01-2345-6789-abcd-ef0123456789}" << false;
    QTest::newRow("no hyphens") << "abcdef0123456789abcdef0123456789" << false;
    QTest::newRow("not hex") << "GBCDEF01-2345-6789-ABCD-EF0123456789" << false;
    // The whole text has to match, not just its first 36 characters.
    QTest::newRow("trailing text") << "ABCDEF01-2345-6789-ABCD-EF0123456789x" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Text::parseUuid()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<QUuid> uuid = Text::parseUuid(text);
    QCOMPARE(uuid.has_value(), valid);
    // The optional is read only where a value is expected, and the QCOMPARE above has already left
    // the slot if it is empty. Lower-case input comes back in capitals.
    if (valid)
        QCOMPARE(Text::uuidText(*uuid), text.toUpper());
}

void tst_Text::isoDateText_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("text");

    QTest::newRow("utc") << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC) << "2024-03-05T07:08:09Z";
    QTest::newRow("fraction dropped")
        << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 999), Qt::UTC) << "2024-03-05T07:08:09Z";
    // 01:00 at two hours east of UTC is 23:00 on the day before, so the date changes along with
    // the hour.
    QTest::newRow("offset converted to UTC")
        << QDateTime(QDate(2024, 3, 5), QTime(1, 0), QTimeZone(2 * 3600)) << "2024-03-04T23:00:00Z";
    // Half a second before the epoch belongs to second -1. Cutting toward zero would write
    // 1970-01-01T00:00:00Z.
    QTest::newRow("before 1970, fraction rounds down")
        << QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC) << "1969-12-31T23:59:59Z";
    QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC) << "0001-01-01T00:00:00Z";
    // Years are padded to four digits but not limited to them, and a fifth digit brings no plus
    // sign.
    QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 2), QTime(3, 4, 5), Qt::UTC)
                                << "10000-01-02T03:04:05Z";
    QTest::newRow("year before 1") << QDateTime(QDate(-5, 6, 7), QTime(8, 9, 10), Qt::UTC)
                                   << "-0005-06-07T08:09:10Z";
    QTest::newRow("invalid date is written as the epoch") << QDateTime() << "1970-01-01T00:00:00Z";
}

void tst_Text::isoDateText()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, text);
    QCOMPARE(Text::isoDateText(date), text);
    // What is written always reads back, as whole seconds.
    const std::optional<QDateTime> read = Text::parseIsoDate(text);
    QVERIFY(read);
    // An invalid date is written as the epoch and so reads back valid, while wholeSeconds leaves
    // it invalid; the two could not match.
    if (date.isValid())
        QCOMPARE(*read, Text::wholeSeconds(date));
}

void tst_Text::parseIsoDate_data()
{
    QTest::addColumn<QString>("text");
    // The marker is itself an instant, 1 ms before 1970, so no row can expect that time.
    QTest::addColumn<qint64>("msecs"); // -1: not a date

    const qint64 base = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("whole seconds") << "2024-03-05T07:08:09Z" << base;
    QTest::newRow("milliseconds") << "2024-03-05T07:08:09.250Z" << base + 250;
    // Digits count by their place: .5 is 500 ms, not 5.
    QTest::newRow("one fraction digit") << "2024-03-05T07:08:09.5Z" << base + 500;
    QTest::newRow("microseconds cut to ms") << "2024-03-05T07:08:09.123456Z" << base + 123;
    QTest::newRow("positive offset") << "2024-03-05T09:08:09+02:00" << base;
    // 02:08:09 at five hours west is 07:08:09 UTC, the same instant as base.
    QTest::newRow("negative offset without colon") << "2024-03-05T02:08:09-0500" << base;
    QTest::newRow("lower-case separators") << "2024-03-05t07:08:09z" << base;
    QTest::newRow("no zone") << "2024-03-05T07:08:09" << qint64(-1);
    QTest::newRow("date only") << "2024-03-05" << qint64(-1);
    QTest::newRow("month 13") << "2024-13-05T07:08:09Z" << qint64(-1);
    // 2024 is a leap year, but February still ends on the 29th; the day is refused, not carried
    // into March.
    QTest::newRow("February 30") << "2024-02-30T07:08:09Z" << qint64(-1);
    QTest::newRow("hour 24") << "2024-03-05T24:00:00Z" << qint64(-1);
    QTest::newRow("offset hour 24") << "2024-03-05T07:08:09+24:00" << qint64(-1);
    QTest::newRow("space instead of T") << "2024-03-05 07:08:09Z" << qint64(-1);
    // The text is not trimmed first, so a caller with padded input must do that itself.
    QTest::newRow("surrounding space") << " 2024-03-05T07:08:09Z" << qint64(-1);
    QTest::newRow("number text") << "1700000000" << qint64(-1);
}

void tst_Text::parseIsoDate()
{
    QFETCH(QString, text);
    QFETCH(qint64, msecs);
    const std::optional<QDateTime> date = Text::parseIsoDate(text);
    if (msecs == -1) {
        QVERIFY(!date);
        return;
    }
    QVERIFY(date);
    QCOMPARE(date->toMSecsSinceEpoch(), msecs);
    // Input with an offset is returned in UTC too; the original offset is not kept.
    QCOMPARE(date->timeSpec(), Qt::UTC);
}

void tst_Text::wholeSeconds_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("whole") << qint64(1700000000000) << qint64(1700000000);
    QTest::newRow("fraction dropped") << qint64(1700000000999) << qint64(1700000000);
    // -1.5 s goes down to -2, where integer division would give -1. The next row guards the other
    // side: an exact -2000 must not be lowered further.
    QTest::newRow("before 1970 rounds down") << qint64(-1500) << qint64(-2);
    QTest::newRow("exactly before 1970") << qint64(-2000) << qint64(-2);
}

void tst_Text::wholeSeconds()
{
    QFETCH(qint64, msecs);
    QFETCH(qint64, seconds);
    const QDateTime truncated = Text::wholeSeconds(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    QCOMPARE(truncated.toMSecsSinceEpoch(), seconds * 1000);
    QCOMPARE(truncated.timeSpec(), Qt::UTC);
    // Stays invalid, unlike isoDateText, which writes the epoch for such a date.
    QVERIFY(!Text::wholeSeconds(QDateTime()).isValid());
}

void tst_Text::secondsSince1970Text_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("text");

    // A whole number keeps one decimal, so the text has a fraction part even at zero.
    QTest::newRow("epoch") << qint64(0) << "0.0";
    QTest::newRow("whole") << qint64(1700000000000) << "1700000000.0";
    QTest::newRow("fraction") << qint64(1700000000250) << "1700000000.25";
    QTest::newRow("negative") << qint64(-86400000) << "-86400.0";
    // The fraction is kept exactly: -1500 ms is -1.5, not rounded down as in wholeSeconds.
    // Trailing zeros go, so 250 ms above ends in .25.
    QTest::newRow("negative fraction") << qint64(-1500) << "-1.5";
}

void tst_Text::secondsSince1970Text()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, text);
    QCOMPARE(Text::secondsSince1970Text(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)), text);
}

// Starts a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Text)
#include "tst_Text.moc"
