/*
 * Pins down how a search text is split into folded terms, hash filters and a question flag.
 * parse_data builds rows of a text with its expected fields, and Qt Test runs parse once for each
 * row, comparing the fields one by one. The other two tests cover what the rows leave out: that
 * the raw text takes part in equality, and the exact set of question words. The tests share no
 * state, so they do not depend on their order.
 */
#include "PalloCore/Search/QueryParser.h"

#include <QtTest>

class tst_QueryParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void rawIsKeptUntrimmed();
    void questionWords();
};

void tst_QueryParser::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("tagFilters");
    QTest::addColumn<bool>("isQuestion");

    QTest::newRow("empty") << "" << QStringList() << QStringList() << false;
    QTest::newRow("three spaces") << "   " << QStringList() << QStringList() << false;
    QTest::newRow("only punctuation") << "-- !" << QStringList() << QStringList() << false;
    QTest::newRow("lone hash") << "#" << QStringList() << QStringList() << false;
    // A filter needs a character right after the hash. Here a space follows, so the hash is
    // dropped and the name stays an ordinary term.
    QTest::newRow("lone hashes and a name") << "# anna" << QStringList{"anna"} << QStringList() << false;
    QTest::newRow("circle filter") << "#Family" << QStringList() << QStringList{"family"} << false;
    QTest::newRow("filters and a term")
        << "#work #school Anna" << QStringList{"anna"} << QStringList{"work", "school"} << false;
    QTest::newRow("duplicate filters kept")
        << "#work #Work" << QStringList() << QStringList{"work", "work"} << false;
    QTest::newRow("filter keeps punctuation")
        << "#close-friends" << QStringList() << QStringList{"close-friends"} << false;
    // Only the first hash is the marker; the second belongs to the filter's name.
    QTest::newRow("double hash") << "##x" << QStringList() << QStringList{"#x"} << false;
    // Filters are lower-cased but keep their accents, while terms lose theirs, as José becomes
    // jose below.
    QTest::newRow("filter is not folded")
        << QStringLiteral("#Café") << QStringList() << QStringList{QStringLiteral("café")} << false;
    // The hash and the mark form one user-perceived character, which is not a plain hash, so no
    // filter starts.
    QTest::newRow("hash with a combining mark is a word")
        << QStringLiteral("#\u0301ana") << QStringList{"ana"} << QStringList() << false;
    QTest::newRow("hash inside a word") << "a#b" << QStringList{"a", "b"} << QStringList() << false;
    QTest::newRow("diacritics and hyphen") << QStringLiteral("José Núñez-Ortiz")
                                           << QStringList{"jose", "nunez", "ortiz"} << QStringList() << false;
    QTest::newRow("e-mail") << "e-mail" << QStringList{"e", "mail"} << QStringList() << false;
    QTest::newRow("full-width letters")
        << QStringLiteral("\uFF2B\uFF45\uFF4E") << QStringList{"ken"} << QStringList() << false;
    QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringList{"strasse"} << QStringList() << false;
    QTest::newRow("duplicates kept") << "ann ann" << QStringList{"ann", "ann"} << QStringList() << false;
    QTest::newRow("tab and newline separate")
        << "Anna\tLee\nSmith" << QStringList{"anna", "lee", "smith"} << QStringList() << false;
    QTest::newRow("other Unicode spaces separate")
        << QStringLiteral("Anna\u3000Lee\u00A0Smith") << QStringList{"anna", "lee", "smith"} << QStringList()
        << false;
    QTest::newRow("emoji separates") << QStringLiteral("ann\U0001F600lee") << QStringList{"ann", "lee"}
                                     << QStringList() << false;
    QTest::newRow("question mark") << "anna?" << QStringList{"anna"} << QStringList() << true;
    QTest::newRow("question mark with spaces around") << "  anna? \n"
                                                      << QStringList{"anna"} << QStringList() << true;
    QTest::newRow("lone question mark") << "?" << QStringList() << QStringList() << true;
    QTest::newRow("question mark with a combining mark is another character")
        << QStringLiteral("anna?\u0301") << QStringList{"anna"} << QStringList() << false;
    // Six terms, with who and from among the question words, make a question without any question
    // mark.
    QTest::newRow("question word among six terms")
        << "who do I know from Berlin" << QStringList{"who", "do", "i", "know", "from", "berlin"}
        << QStringList() << true;
    // Three terms are too few for a question word to count; the folded WHO row at the end shows
    // that four are enough.
    QTest::newRow("question word among three terms")
        << "who is it" << QStringList{"who", "is", "it"} << QStringList() << false;
    // The apostrophe leaves haven and t. The question words hold haven, so this text of five terms
    // is a question.
    QTest::newRow("apostrophe splits haven't")
        << "friends I haven't called" << QStringList{"friends", "i", "haven", "t", "called"} << QStringList()
        << true;
    QTest::newRow("four terms without a question word")
        << "anna lee bob smith" << QStringList{"anna", "lee", "bob", "smith"} << QStringList() << false;
    QTest::newRow("question word only matches whole terms")
        << "whom anna lee bob" << QStringList{"whom", "anna", "lee", "bob"} << QStringList() << false;
    // Counting the filters would give four words with who and met among them, hence a question.
    // Only the two terms count.
    QTest::newRow("filters do not count as terms")
        << "#who #met anna lee" << QStringList{"anna", "lee"} << QStringList{"who", "met"} << false;
    QTest::newRow("question word folded")
        << QStringLiteral("WHO anna lee bob") << QStringList{"who", "anna", "lee", "bob"} << QStringList()
        << true;
}

void tst_QueryParser::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, terms);
    QFETCH(QStringList, tagFilters);
    QFETCH(bool, isQuestion);

    const ParsedQuery query = QueryParser::parse(text);
    QCOMPARE(query.raw, text);
    QCOMPARE(query.terms, terms);
    QCOMPARE(query.tagFilters, tagFilters);
    QCOMPARE(query.isQuestion, isQuestion);
    // Derived instead of being a column: a lone question mark has neither terms nor filters, so it
    // is empty and a question at once.
    QCOMPARE(query.isEmpty, terms.isEmpty() && tagFilters.isEmpty());
}

void tst_QueryParser::rawIsKeptUntrimmed()
{
    const ParsedQuery query = QueryParser::parse(QStringLiteral("  Anna \n"));
    QCOMPARE(query, (ParsedQuery{QStringLiteral("  Anna \n"), {"anna"}, {}, false, false}));
    // Both texts give the one term anna, so only the raw text can make them differ.
    QVERIFY(query != QueryParser::parse(QStringLiteral("Anna")));
}

void tst_QueryParser::questionWords()
{
    QCOMPARE(QueryParser::questionWords(), (QSet<QString>{"who", "whose", "which", "that", "from", "met",
                                                          "haven", "since", "people", "someone", "anyone"}));
}

QTEST_GUILESS_MAIN(tst_QueryParser)
#include "tst_QueryParser.moc"
