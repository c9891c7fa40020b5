/*
 * Checks how a person's stored interactions become text for a query. Entries written by the user
 * that are not blank count as memories; they are ordered by date or by the terms they share with
 * the query, and then cut to a budget, quoted as a snippet or joined for ranking. The helpers
 * build entries with small numbers for ids and dates, so the expected order can be read from each
 * table. Lengths are counted in characters as a reader sees them, not in UTF-16 units.
 */
#include "PalloCore/Search/MemoryContextBuilder.h"

#include <QtTest>

namespace {

QUuid uuid(const QString &text) { return QUuid::fromString(text); }

// Writes the number into the last group, padded with zeros to twelve digits: 5 becomes
// 000000000005. The padding makes ids sort as their numbers do, which the tests of equal dates
// rely on.
QUuid uuid(int n)
{
    return uuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The defaults make an entry that counts as a memory, a note by the user; tests name a source or
// kind only where it matters. Dates are seconds since the epoch, so a larger number is newer.
Interaction memory(const QUuid &id, qint64 seconds, const QString &text,
                   Interaction::Source source = Interaction::Source::user(),
                   Interaction::Kind kind = Interaction::Kind::note)
{
    return Interaction(id, QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), kind, text, source);
}

// Interactions are kept in the order given, which lets tests show that the result does not depend
// on it.
Profile profileWith(const QList<Interaction> &interactions)
{
    Profile profile;
    profile.person.edit().id = QStringLiteral("book:1");
    profile.record.edit().interactions = interactions;
    return profile;
}

} // namespace

class tst_MemoryContextBuilder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memoryTexts_data();
    void memoryTexts();
    void budgetIsCountedInCharacters();
    void memoriesAreWholeEntries();
    void queryTerms_data();
    void queryTerms();
    void relevanceOrder();
    void excerpt_data();
    void excerpt();
    void snippetAndRankingText_data();
    void snippetAndRankingText();
    void semanticQuery_data();
    void semanticQuery();
};

void tst_MemoryContextBuilder::memoryTexts_data()
{
    QTest::addColumn<QList<Interaction>>("interactions");
    QTest::addColumn<QStringList>("texts");

    using S = Interaction::Source;
    using K = Interaction::Kind;
    QTest::newRow("no memories") << QList<Interaction>() << QStringList();
    // The source decides, not the kind: the user's call is kept like the note, while the automatic
    // and AI entries and the one with only white space are dropped, although they are newer.
    QTest::newRow("only user entries with text, of any kind")
        << QList<Interaction>{memory(uuid(1), 5, "auto", S::auto_()), memory(uuid(2), 4, "ai", S::ai("m")),
                              memory(uuid(3), 3, " \n "), memory(uuid(4), 2, "call", S::user(), K::call),
                              memory(uuid(5), 1, "note")}
        << QStringList{"call", "note"};
    QTest::newRow("newest first whatever the stored order")
        << QList<Interaction>{memory(uuid(1), 1, "old"), memory(uuid(2), 3, "new"), memory(uuid(3), 2, "mid")}
        << QStringList{"new", "mid", "old"};
    QTest::newRow("equal dates by the id's upper-case text")
        << QList<Interaction>{memory(uuid(QStringLiteral("b0000000-0000-0000-0000-000000000000")), 1, "B"),
                              memory(uuid(QStringLiteral("a0000000-0000-0000-0000-000000000000")), 1, "A"),
                              memory(uuid(QStringLiteral("10000000-0000-0000-0000-000000000000")), 1, "1")}
        << QStringList{"1", "A", "B"};
    QTest::newRow("text as stored, not trimmed")
        << QList<Interaction>{memory(uuid(1), 1, "  spaced \n")} << QStringList{"  spaced \n"};

    // Entry 0 has the latest date, 100, and entry 9 the earliest, 91, so the eight kept are 0 to
    // 7.
    QList<Interaction> ten;
    QStringList eight;
    for (int n = 0; n < 10; ++n) {
        ten.append(memory(uuid(n), 100 - n, QString::number(n)));
        if (n < 8)
            eight.append(QString::number(n));
    }
    QTest::newRow("at most eight") << ten << eight;

    // Each memory costs one character more than its text. Four cut to 400 use 4 × 401 = 1,604 of
    // the 2,000, so the fifth is cut to the remaining 396 and the sixth gets nothing.
    QTest::newRow("each cut to 400 characters, budget of 2,000")
        << QList<Interaction>{memory(uuid(1), 9, QString(500, u'a')), memory(uuid(2), 8, QString(500, u'b')),
                              memory(uuid(3), 7, QString(500, u'c')), memory(uuid(4), 6, QString(500, u'd')),
                              memory(uuid(5), 5, QString(500, u'e')), memory(uuid(6), 4, QString(500, u'f'))}
        << QStringList{QString(400, u'a'), QString(400, u'b'), QString(400, u'c'), QString(400, u'd'),
                       QString(396, u'e')};
    // The first memory is charged for the 400 characters it is cut to, not for its 1,990. The
    // first five use 401 + 6 + 3 × 401 = 1,610, which leaves 390 for the sixth and none for "g".
    QTest::newRow("a short memory leaves budget for the next")
        << QList<Interaction>{memory(uuid(1), 9, QString(1990, u'a')),
                              memory(uuid(2), 8, QString(5, u'b')),
                              memory(uuid(3), 7, QString(500, u'c')),
                              memory(uuid(4), 6, QString(500, u'd')),
                              memory(uuid(5), 5, QString(500, u'e')),
                              memory(uuid(6), 4, QString(500, u'f')),
                              memory(uuid(7), 3, "g")}
        << QStringList{QString(400, u'a'), QString(5, u'b'),   QString(400, u'c'),
                       QString(400, u'd'), QString(400, u'e'), QString(390, u'f')};
    // Five times 399 + 1 is exactly 2,000. Without the extra character for each memory, 5 would be
    // left and "f" would still fit.
    QTest::newRow("budget exactly spent stops the walk")
        << QList<Interaction>{memory(uuid(1), 9, QString(399, u'a')), memory(uuid(2), 8, QString(399, u'b')),
                              memory(uuid(3), 7, QString(399, u'c')), memory(uuid(4), 6, QString(399, u'd')),
                              memory(uuid(5), 5, QString(399, u'e')), memory(uuid(6), 4, "f")}
        << QStringList{QString(399, u'a'), QString(399, u'b'), QString(399, u'c'), QString(399, u'd'),
                       QString(399, u'e')};
}

void tst_MemoryContextBuilder::memoryTexts()
{
    QFETCH(QList<Interaction>, interactions);
    QFETCH(QStringList, texts);
    QCOMPARE(MemoryContextBuilder::memoryTexts(profileWith(interactions)), texts);
}

void tst_MemoryContextBuilder::budgetIsCountedInCharacters()
{
    // Each memory is 450 thumbs with a skin tone (four UTF-16 units each): cut to 400 characters,
    // never in the middle of one.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    // In characters the two memories use 802 of the budget. In UTF-16 units 400 thumbs are already
    // 1,600, and the second memory would be cut short.
    const QStringList texts = MemoryContextBuilder::memoryTexts(
        profileWith({memory(uuid(1), 2, thumb.repeated(450)), memory(uuid(2), 1, thumb.repeated(450))}));
    QCOMPARE(texts, (QStringList{thumb.repeated(400), thumb.repeated(400)}));
}

void tst_MemoryContextBuilder::memoriesAreWholeEntries()
{
    // The expected list holds the entries themselves, so the kind and the leading spaces must come
    // through unchanged.
    const Interaction older =
        memory(uuid(1), 1, "  older", Interaction::Source::user(), Interaction::Kind::call);
    const Interaction newer = memory(uuid(2), 2, "newer");
    const Profile profile = profileWith(
        {older, memory(uuid(3), 3, "ai", Interaction::Source::ai("m")), newer, memory(uuid(4), 4, "\n\t ")});
    QCOMPARE(MemoryContextBuilder::memories(profile), (QList<Interaction>{newer, older}));
    // The texts are joined by a line break, newest first. The newest two entries are missing
    // because one is from an AI and the other is blank.
    QCOMPARE(MemoryContextBuilder::memoryText(profile), QStringLiteral("newer\n  older"));
    QCOMPARE(MemoryContextBuilder::memoryText(profileWith({})), QString());
}

void tst_MemoryContextBuilder::queryTerms_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("terms");

    QTest::newRow("stop words removed") << "People who like Jazz" << QStringList{"jazz"};
    QTest::newRow("only stop words") << "who is that" << QStringList();
    // Three words give two terms: case and accents are folded before duplicates are dropped.
    QTest::newRow("folded") << QStringLiteral("Café CRÈME crème") << QStringList{"cafe", "creme"};
    QTest::newRow("every stop word")
        << "people person who like likes the a an is are with that me find know someone interested in"
        << QStringList();
    // "another" contains "an" and "the", but stop words are removed only as whole words.
    QTest::newRow("a stop word inside a longer word stays") << "another" << QStringList{"another"};
}

void tst_MemoryContextBuilder::queryTerms()
{
    QFETCH(QString, query);
    QFETCH(QStringList, terms);
    // Compared as a set, since the order of the terms has no meaning.
    QCOMPARE(MemoryContextBuilder::queryTerms(query), QSet<QString>(terms.cbegin(), terms.cend()));
}

void tst_MemoryContextBuilder::relevanceOrder()
{
    // Distinct shared terms count, not repetitions; the memory's own stop words do not matter.
    QCOMPARE(MemoryContextBuilder::sharedTermCount("Jazz, jazz and JAZZ in the park", "jazz park people"), 2);
    // Equal texts still share nothing when they consist of stop words.
    QCOMPARE(MemoryContextBuilder::sharedTermCount("who is that", "who is that"), 0);

    // The number of shared terms comes first, then the newer date, then the smaller id. The two
    // entries with both terms lead although they are the oldest; id 3 goes before id 4 at the same
    // date. The newest entry shares no term and comes last, but is not removed.
    const Interaction oneOld = memory(uuid(1), 10, "jazz");
    const Interaction oneNew = memory(uuid(2), 20, "Jazz!");
    const Interaction twoA = memory(uuid(4), 5, "jazz club");
    const Interaction twoB = memory(uuid(3), 5, "club jazz");
    const Interaction none = memory(uuid(5), 99, "tennis");
    QList<Interaction> memories{none, oneOld, twoA, oneNew, twoB};
    MemoryContextBuilder::sortByRelevance(memories, "jazz club");
    QCOMPARE(memories, (QList<Interaction>{twoB, twoA, oneNew, oneOld, none}));
    // Starting from a profile must give the same order as sorting the list directly.
    QCOMPARE(
        MemoryContextBuilder::relevantMemories(profileWith({none, oneOld, twoA, oneNew, twoB}), "jazz club"),
        memories);
}

// An excerpt starts up to 80 characters before the earliest match and takes at most 296
// characters. An ellipsis marks each end where text was left out.
void tst_MemoryContextBuilder::excerpt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("excerpt");

    QString long1000;
    // Neighbouring letters are 7 places apart in the alphabet and so never equal. "tennis" with
    // its double n cannot arise by chance, and the one put in at 500 is the first match.
    for (int i = 0; i < 1000; ++i)
        long1000.append(QChar(u'a' + (i * 7) % 26));
    long1000.replace(500, 6, QStringLiteral("TENNIS"));
    // 500 - 80 gives the start at 420, and text is missing on both sides.
    QTest::newRow("match at 500 of 1000")
        << long1000 << "tennis"
        << QStringLiteral("\u2026") + long1000.mid(420, 296) + QStringLiteral("\u2026");
    QTest::newRow("no match, short text") << "Plays chess"
                                          << "tennis"
                                          << "Plays chess";
    // Without usable terms there is no match to centre on, so the excerpt is the first 296
    // characters.
    QTest::newRow("no terms: from the start")
        << long1000 << "who is that" << long1000.left(296) + QStringLiteral("\u2026");
    // The match is at 51, less than 80 from the start, so the excerpt begins at 0 and has no
    // ellipsis.
    QTest::newRow("match within the first 80 characters")
        << QString(50, u'x') + " tennis " + QString(100, u'y') << "tennis"
        << QString(50, u'x') + " tennis " + QString(100, u'y');
    // "golf" comes first in the query, but the position in the text decides: "chess" at 200 sets
    // the start to 120, which leaves 80 of the x characters.
    QTest::newRow("the earliest of several terms")
        << QString(200, u'x') + "chess" + QString(50, u'y') + "golf"
        << "golf chess"
        << QStringLiteral("\u2026") + QString(80, u'x') + "chess" + QString(50, u'y') + "golf";
    // Matching is done on folded text, while the excerpt is taken from the original with its
    // capital and accent.
    QTest::newRow("case and diacritics ignored")
        << QString(100, u'.') + QStringLiteral("José") << "jose"
        << QStringLiteral("\u2026") + QString(80, u'.') + QStringLiteral("José");
    QTest::newRow("upper case found") << QString(100, u'.') + "JOSE"
                                      << "jose" << QStringLiteral("\u2026") + QString(80, u'.') + "JOSE";
    // Full-width letters do not match, so the text is treated as one without a match and, being
    // short, comes back whole.
    QTest::newRow("width not ignored")
        << QString(100, u'.') + QStringLiteral("\uFF2A\uFF2F\uFF33\uFF25") << "jose"
        << QString(100, u'.') + QStringLiteral("\uFF2A\uFF2F\uFF33\uFF25");
    QTest::newRow("leading spaces kept") << "   tennis"
                                         << "tennis"
                                         << "   tennis";
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    // The match is at character 100, so 20 thumbs are left out and 80 stay. Counted in UTF-16
    // units it would be at 400, and only 20 thumbs would remain before it.
    QTest::newRow("characters, not UTF-16 units")
        << thumb.repeated(100) + "tennis"
        << "tennis" << QStringLiteral("\u2026") + thumb.repeated(80) + "tennis";
    // "ss" already matches the first ß, so the excerpt starts there and nothing is cut. A search
    // that found only the final "ss" at 90 would drop the first ten letters.
    QTest::newRow("sharp s counts as one character") << QStringLiteral("ß").repeated(90) + "ss"
                                                     << "ss" << QStringLiteral("ß").repeated(90) + "ss";
}

void tst_MemoryContextBuilder::excerpt()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QString, excerpt);
    QCOMPARE(MemoryContextBuilder::excerpt(text, query), excerpt);
}

// A snippet quotes the most relevant memory and is empty when that memory shares no term with the
// query. The ranking text has no such condition and joins up to three memories.
void tst_MemoryContextBuilder::snippetAndRankingText_data()
{
    QTest::addColumn<QList<Interaction>>("interactions");
    QTest::addColumn<QString>("query");
    QTest::addColumn<std::optional<QString>>("snippet");
    QTest::addColumn<QString>("ranking");

    QTest::newRow("one memory") << QList<Interaction>{memory(uuid(1), 1, "Plays tennis on Sundays")}
                                << "tennis"
                                << std::optional<QString>(
                                       QStringLiteral("You wrote: \u201CPlays tennis on Sundays\u201D"))
                                << "Plays tennis on Sundays";
    QTest::newRow("no shared term") << QList<Interaction>{memory(uuid(1), 1, "Plays chess")} << "tennis"
                                    << std::optional<QString>() << "Plays chess";
    QTest::newRow("only stop words") << QList<Interaction>{memory(uuid(1), 1, "who is that")} << "who is that"
                                     << std::optional<QString>() << "who is that";
    // Neither entry counts as a memory, one being automatic and the other blank, so even the
    // ranking text is empty.
    QTest::newRow("no memories") << QList<Interaction>{memory(uuid(1), 1, "tennis",
                                                              Interaction::Source::auto_()),
                                                       memory(uuid(2), 2, "  ")}
                                 << "tennis" << std::optional<QString>() << "";
    // "Tennis and golf" shares two terms and leads; "Golf" and "Tennis" share one each and follow
    // by date. The chess memory is the newest but shares none, so it is fourth and falls outside
    // the three.
    QTest::newRow("the most relevant memory, three in the ranking text")
        << QList<Interaction>{memory(uuid(1), 4, "Newest, about chess"),
                              memory(uuid(2), 3, "Tennis and golf"), memory(uuid(3), 2, "Golf"),
                              memory(uuid(4), 1, "Tennis")}
        << "tennis golf" << std::optional<QString>(QStringLiteral("You wrote: \u201CTennis and golf\u201D"))
        << "Tennis and golf | Golf | Tennis";
    // Ids 4 and 5 have the same date, so the smaller one is quoted. Id 3 would go before both but
    // is an automatic entry, and the newer chess memory shares no term.
    QTest::newRow("equal relevance: the newest, then the smaller id, wherever they are kept")
        << QList<Interaction>{memory(uuid(5), 3, "golf, later id"), memory(uuid(4), 3, "GOLF, smaller id"),
                              memory(uuid(1), 1, "Golf, older"), memory(uuid(2), 9, "newest, chess"),
                              memory(uuid(3), 3, "golf, later id again", Interaction::Source::auto_())}
        << "golf" << std::optional<QString>(QStringLiteral("You wrote: \u201CGOLF, smaller id\u201D"))
        << "GOLF, smaller id | golf, later id | Golf, older";
}

void tst_MemoryContextBuilder::snippetAndRankingText()
{
    QFETCH(QList<Interaction>, interactions);
    QFETCH(QString, query);
    QFETCH(std::optional<QString>, snippet);
    QFETCH(QString, ranking);
    const Profile profile = profileWith(interactions);
    QCOMPARE(MemoryContextBuilder::snippet(profile, query), snippet);
    QCOMPARE(MemoryContextBuilder::rankingMemories(profile, query), ranking);
}

// Strips a leading phrase such as "people who like" so that only the subject is left, trimmed but
// with its case kept. When nothing would remain, the trimmed query is used as it is.
void tst_MemoryContextBuilder::semanticQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("semantic");

    QTest::newRow("preamble, case kept in the rest") << "  People who like Hiking "
                                                     << "Hiking";
    QTest::newRow("preamble alone") << "people who like "
                                    << "people who like";
    // The whole opening goes, leaving "jazz" and not "people who like jazz".
    QTest::newRow("the last preamble") << "find people who like jazz"
                                       << "jazz";
    QTest::newRow("an empty rest tries the next preamble") << "people who like    "
                                                           << "people who like";
    QTest::newRow("someone who enjoys") << "Someone who enjoys  board games"
                                        << "board games";
    QTest::newRow("no preamble") << " jazz lovers "
                                 << "jazz lovers";
    // The combining accent joins the space before it into one character, so the preamble does not
    // end at a character boundary and the query stays whole.
    QTest::newRow("preamble must be followed by a whole character")
        << QStringLiteral("people who like \u0301x") << QStringLiteral("people who like \u0301x");
    QTest::newRow("empty") << ""
                           << "";
}

void tst_MemoryContextBuilder::semanticQuery()
{
    QFETCH(QString, query);
    QFETCH(QString, semantic);
    QCOMPARE(MemoryContextBuilder::semanticQuery(query), semantic);
}

QTEST_GUILESS_MAIN(tst_MemoryContextBuilder)
#include "tst_MemoryContextBuilder.moc"
