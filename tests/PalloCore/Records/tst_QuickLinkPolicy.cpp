/*
 * Exercises the rules for cleaning a typed address, choosing a link's kind and title, and adding,
 * replacing, removing, ordering and numbering links. A slot ending in _data fills a table, and Qt
 * Test runs the slot of the same base name once per row; the other slots build their lists in
 * place. Those lists come from link(), which writes a number into the id, and numbers() reads it
 * back, so an expected order can be given as plain integers. The list calls return the changed
 * list, so a series of changes passes one call's result on to the next.
 */
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Records/QuickLinkPolicy.h"

#include <QtTest>

namespace {

using OptionalText = std::optional<QString>;
using Kind = QuickLink::Kind;

// Pads n with zeros to twelve decimal digits for the last group of the id, so link(7, ...) gets an
// id ending in 000000000007. The id depends on n alone: the same n with another kind gives an
// equal id, which the replacing and removing checks rely on.
QuickLink link(int n, Kind kind)
{
    return QuickLink{
        QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))),
        kind, QStringLiteral("link %1").arg(n), QStringLiteral("https://example.com/%1").arg(n)};
}

// Reverses link(): the last twelve characters of the id are read in base ten, so 000000000007
// gives 7. The braces must be left out, as a closing brace would shift those characters and make
// toInt() return 0.
QList<int> numbers(const QList<QuickLink> &links)
{
    QList<int> result;
    for (const QuickLink &l : links)
        result.append(l.id.toString(QUuid::WithoutBraces).right(12).toInt());
    return result;
}

} // namespace

// Test data columns keep their values as QVariant, so the optional type has to be known to Qt's
// meta-type system. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(OptionalText)

class tst_QuickLinkPolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalizedURL_data();
    void normalizedURL();
    void kind_data();
    void kind();
    void title_data();
    void title();
    void addingKeepsOneOfEachNamedKindAndFiveCustom();
    void replacingAndRemoving();
    void displayOrderAndShortcuts();
    void shortcutNumbersStopAtNine_data();
    void shortcutNumbersStopAtNine();
};

// An expected OptionalText() means that the address is refused; a filled one is the exact text
// that must come back.
void tst_QuickLinkPolicy::normalizedURL_data()
{
    QTest::addColumn<QString>("typed");
    // A cell must have exactly the column's type, hence the OptionalText wrapping. Plain literals
    // are enough for the QString column because Qt Test converts them.
    QTest::addColumn<OptionalText>("normalized");

    QTest::newRow("bare host and path with spaces around") << "  instagram.com/ana \n"
                                                           << OptionalText("https://instagram.com/ana");
    QTest::newRow("own scheme kept") << "http://Example.com/A/" << OptionalText("http://Example.com/A/");
    QTest::newRow("any scheme with ://")
        << "ftp://files.example.com" << OptionalText("ftp://files.example.com");
    // Whitespace is dropped at the ends only. Left inside, a space, no-break space or line break
    // refuses the address instead of being removed or encoded.
    QTest::newRow("inner space") << "example.com/a b" << OptionalText();
    QTest::newRow("inner no-break space") << QStringLiteral("example.com/a\u00A0b") << OptionalText();
    QTest::newRow("inner newline") << "example.com\n/a" << OptionalText();
    QTest::newRow("empty") << "" << OptionalText();
    QTest::newRow("blank") << " \t\n" << OptionalText();
    // An address needs a host: a path, a scheme or a port alone does not make up for an empty one.
    QTest::newRow("no host") << "https:///path" << OptionalText();
    QTest::newRow("scheme only") << "https://" << OptionalText();
    QTest::newRow("port without host") << "https://:80/a" << OptionalText();
    QTest::newRow("invalid host characters") << "exa<mple>.com" << OptionalText();
    // A colon without // is not taken for a scheme, so this reads as host and port, and 99999 is
    // above the highest port, 65535.
    QTest::newRow("invalid port") << "example.com:99999" << OptionalText();
    // The result is the typed text with its prefix, not a re-encoded form, so | and { } come back
    // as they are.
    QTest::newRow("characters to be percent-encoded in the path")
        << "example.com/a|b?q={x}" << OptionalText("https://example.com/a|b?q={x}");
    QTest::newRow("international host")
        << QStringLiteral("café.fr/menu") << OptionalText(QStringLiteral("https://café.fr/menu"));
    QTest::newRow("user info and port")
        << "user@example.com:8080/x" << OptionalText("https://user@example.com:8080/x");
    QTest::newRow("trailing slash kept, case kept")
        << "WWW.Example.COM/" << OptionalText("https://WWW.Example.COM/");
}

void tst_QuickLinkPolicy::normalizedURL()
{
    QFETCH(QString, typed);
    QFETCH(OptionalText, normalized);
    QCOMPARE(QuickLinkPolicy::normalizedURL(typed), normalized);
}

// A recognised hint decides first; otherwise the host in the address does, and custom is the
// fallback.
void tst_QuickLinkPolicy::kind_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<OptionalText>("hint");
    QTest::addColumn<QuickLink::Kind>("kind");

    const OptionalText noHint;
    // The hint is compared without its outer spaces and without regard to case, and it wins
    // although the host is example.com.
    QTest::newRow("hint IG with spaces beats another host")
        << "https://example.com/ana" << OptionalText(" IG ") << Kind::instagram;
    QTest::newRow("hint insta") << "" << OptionalText("insta") << Kind::instagram;
    QTest::newRow("hint Twitter") << "https://example.com" << OptionalText("Twitter") << Kind::x;
    QTest::newRow("hint X domain") << "" << OptionalText("X.com") << Kind::x;
    QTest::newRow("hint LinkedIn domain") << "" << OptionalText("linkedin.com") << Kind::linkedin;
    // "web" names no kind, so the decision falls through to the address.
    QTest::newRow("unknown hint is ignored")
        << "linkedin.com/in/ana" << OptionalText("web") << Kind::linkedin;
    QTest::newRow("capitals with www") << "WWW.INSTAGRAM.COM/ana" << noHint << Kind::instagram;
    QTest::newRow("subdomain") << "https://m.instagram.com/ana" << noHint << Kind::instagram;
    QTest::newRow("domain itself") << "instagram.com" << noHint << Kind::instagram;
    // A host matches when it equals the domain or ends in a dot plus the domain. A bare ends-with
    // test would wrongly accept this row and box.com below.
    QTest::newRow("longer name ending in the letters")
        << "https://notinstagram.com" << noHint << Kind::custom;
    QTest::newRow("two www in front of x.com") << "www.www.x.com/ana" << noHint << Kind::x;
    QTest::newRow("twitter subdomain") << "https://mobile.twitter.com/ana" << noHint << Kind::x;
    QTest::newRow("x.com") << "x.com/ana" << noHint << Kind::x;
    QTest::newRow("box.com is not x") << "box.com" << noHint << Kind::custom;
    QTest::newRow("domain in the path only") << "https://example.com/instagram.com" << noHint << Kind::custom;
    // Text before @ is user info, so the host here is evil.example.
    QTest::newRow("domain as user info") << "https://instagram.com@evil.example" << noHint << Kind::custom;
    QTest::newRow("linkedin with port") << "https://www.linkedin.com:443/in/ana" << noHint << Kind::linkedin;
    // Text that gives no usable host yields custom rather than an error.
    QTest::newRow("does not normalise") << "not a url" << noHint << Kind::custom;
    QTest::newRow("empty") << "" << noHint << Kind::custom;
}

void tst_QuickLinkPolicy::kind()
{
    QFETCH(QString, url);
    QFETCH(OptionalText, hint);
    QFETCH(QuickLink::Kind, kind);
    QCOMPARE(QuickLinkPolicy::kind(url, hint), kind);
}

// Named kinds have fixed titles; a custom link takes its title from the host.
void tst_QuickLinkPolicy::title_data()
{
    QTest::addColumn<QuickLink::Kind>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("title");

    QTest::newRow("instagram whatever the address") << Kind::instagram << "junk"
                                                    << "Instagram";
    QTest::newRow("linkedin") << Kind::linkedin << ""
                              << "LinkedIn";
    QTest::newRow("x") << Kind::x << "https://twitter.com/a"
                       << "X";
    QTest::newRow("www and lower-case name") << Kind::custom << "https://www.github.com/ana"
                                             << "Github.com";
    QTest::newRow("host case kept") << Kind::custom << "www.GitHub.com"
                                    << "GitHub.com";
    QTest::newRow("only lower-case www is removed") << Kind::custom << "WWW.example.com"
                                                    << "WWW.example.com";
    QTest::newRow("no www") << Kind::custom << "blog.example.org/post"
                            << "Blog.example.org";
    QTest::newRow("port and user info left out") << Kind::custom << "https://me@site.example:8080/"
                                                 << "Site.example";
    // With no host to use, the address itself is the title, outer spaces included.
    QTest::newRow("does not normalise: address as passed") << Kind::custom << "  not a url "
                                                           << "  not a url ";
    QTest::newRow("empty address") << Kind::custom << ""
                                   << "";
    // Upper-casing ß gives the two letters SS, so the title is one character longer than the host.
    // Code that replaced exactly one character would fail here.
    QTest::newRow("first letter full upper-casing")
        << Kind::custom << QStringLiteral("https://ßtraße.example") << QStringLiteral("SStraße.example");
}

void tst_QuickLinkPolicy::title()
{
    QFETCH(QuickLink::Kind, kind);
    QFETCH(QString, url);
    QFETCH(QString, title);
    QCOMPARE(QuickLinkPolicy::title(kind, url), title);
}

void tst_QuickLinkPolicy::addingKeepsOneOfEachNamedKindAndFiveCustom()
{
    QList<QuickLink> links;
    for (int n = 1; n <= 5; ++n)
        links = QuickLinkPolicy::adding(link(n, Kind::custom), links);
    // The parentheses around the braced list keep its commas from splitting the macro's arguments.
    QCOMPARE(numbers(links), (QList<int>{1, 2, 3, 4, 5}));

    try {
        // Must throw; if it returns, QFAIL ends the test before the checks after the catch block.
        QuickLinkPolicy::adding(link(6, Kind::custom), links);
        QFAIL("a sixth custom link must fail");
    } catch (const PalloError &error) {
        QCOMPARE(error, PalloError::customLinkLimitReached(5));
        QCOMPARE(error.message(), QStringLiteral("You can add up to 5 custom links."));
    }
    QCOMPARE(links.size(), 5);

    // Named kinds still go in with five custom links stored.
    links = QuickLinkPolicy::adding(link(7, Kind::instagram), links);
    QCOMPARE(numbers(links), (QList<int>{1, 2, 3, 4, 5, 7}));
    // A second Instagram link replaces the first in place, whole value.
    const QuickLink replacement = link(8, Kind::instagram);
    links = QuickLinkPolicy::adding(replacement, links);
    QCOMPARE(links.size(), 6);
    // Index 5 is where link 7 stood. Comparing the whole value shows that id, title and address
    // changed too, not just the kind.
    QCOMPARE(links.at(5), replacement);

    // Stored data with more than five custom links still refuses another.
    QList<QuickLink> many;
    for (int n = 1; n <= 7; ++n)
        many.append(link(n, Kind::custom));
    QVERIFY_THROWS_EXCEPTION(PalloError, QuickLinkPolicy::adding(link(9, Kind::custom), many));
    // Named kinds do not count toward the custom limit.
    QList<QuickLink> named{link(1, Kind::x), link(2, Kind::linkedin), link(3, Kind::custom)};
    // Three links are stored but one is custom, so the new one is the second of five allowed and
    // the list grows to 4.
    QCOMPARE(QuickLinkPolicy::adding(link(4, Kind::custom), named).size(), 4);
}

// Both calls find links by id alone.
void tst_QuickLinkPolicy::replacingAndRemoving()
{
    const QList<QuickLink> links{link(1, Kind::instagram), link(2, Kind::custom), link(3, Kind::x)};

    QuickLink edited = link(2, Kind::instagram);
    edited.title = QStringLiteral("Edited");
    const QList<QuickLink> replaced = QuickLinkPolicy::replacing(edited, links);
    QCOMPARE(replaced.at(1), edited); // no one-per-kind rule here: two Instagram links now
    QCOMPARE(numbers(replaced), (QList<int>{1, 2, 3}));
    // Id 9 is not in the list, so nothing is replaced and nothing is appended.
    QCOMPARE(QuickLinkPolicy::replacing(link(9, Kind::x), links), links);

    // The stored ids are now 1, 2, 3, 1; removing 1 must drop both ends and leave 2, 3.
    QList<QuickLink> withDuplicateId = links;
    withDuplicateId.append(link(1, Kind::custom));
    QCOMPARE(numbers(QuickLinkPolicy::removing(link(1, Kind::x).id, withDuplicateId)), (QList<int>{2, 3}));
    QCOMPARE(QuickLinkPolicy::removing(link(9, Kind::x).id, links), links);
}

void tst_QuickLinkPolicy::displayOrderAndShortcuts()
{
    // Stored [custom A, x B, instagram C, custom D, instagram E].
    const QuickLink a = link(1, Kind::custom), b = link(2, Kind::x), c = link(3, Kind::instagram),
                    d = link(4, Kind::custom), e = link(5, Kind::instagram);
    const QList<QuickLink> links{a, b, c, d, e};
    // Instagram comes first, then X, then the custom links in stored order. E is left out because
    // C already fills the Instagram place, which gives 3, 2, 1, 4.
    QCOMPARE(numbers(QuickLinkPolicy::orderedLinks(links)), (QList<int>{3, 2, 1, 4}));

    // X takes number 1 when there is one, and the custom links count on from it: A is 2 and D is
    // 3. Instagram links have a letter instead, so C and E get no number.
    QCOMPARE(QuickLinkPolicy::shortcutNumber(b.id, links), std::optional(1));
    QCOMPARE(QuickLinkPolicy::shortcutNumber(a.id, links), std::optional(2));
    QCOMPARE(QuickLinkPolicy::shortcutNumber(d.id, links), std::optional(3));
    QVERIFY(!QuickLinkPolicy::shortcutNumber(c.id, links));
    QVERIFY(!QuickLinkPolicy::shortcutNumber(e.id, links));
    QVERIFY(!QuickLinkPolicy::shortcutNumber(link(9, Kind::x).id, links));

    // Without an X link, custom links start at 1; a second X link is neither shown nor numbered.
    const QuickLink b2 = link(6, Kind::x);
    QCOMPARE(QuickLinkPolicy::shortcutNumber(a.id, {a, d}), std::optional(1));
    QVERIFY(!QuickLinkPolicy::shortcutNumber(b2.id, {b, b2, a}));
    QCOMPARE(QuickLinkPolicy::shortcutNumber(a.id, {b, b2, a}), std::optional(2));

    QCOMPARE(QuickLinkPolicy::shortcutLetter(Kind::instagram), OptionalText("I"));
    QCOMPARE(QuickLinkPolicy::shortcutLetter(Kind::linkedin), OptionalText("L"));
    QVERIFY(!QuickLinkPolicy::shortcutLetter(Kind::x));
    QVERIFY(!QuickLinkPolicy::shortcutLetter(Kind::custom));
}

void tst_QuickLinkPolicy::shortcutNumbersStopAtNine_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<OptionalText>("number"); // as text to keep one optional type
    // Positions 0 to 8 expect "1" to "9"; positions 9 and 10 expect no number.
    for (int i = 0; i < 11; ++i)
        QTest::addRow("custom link %d", i + 1)
            << i << (i < 9 ? OptionalText(QString::number(i + 1)) : OptionalText());
}

void tst_QuickLinkPolicy::shortcutNumbersStopAtNine()
{
    QFETCH(int, position);
    QFETCH(OptionalText, number);
    // Filled by append() because adding() would refuse the sixth custom link, and eleven are
    // needed to pass the ninth number.
    QList<QuickLink> links;
    for (int n = 1; n <= 11; ++n)
        links.append(link(n, Kind::custom));
    const std::optional<int> shortcut = QuickLinkPolicy::shortcutNumber(links.at(position).id, links);
    QCOMPARE(shortcut ? OptionalText(QString::number(*shortcut)) : OptionalText(), number);
}

// Runs the slots under a QCoreApplication, without a GUI. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_QuickLinkPolicy)
#include "tst_QuickLinkPolicy.moc"
