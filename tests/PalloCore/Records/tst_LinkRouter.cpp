/*
 * Checks the links LinkRouter builds for messages, calls, mail, web mail and Find My against their
 * exact encoded text. Each test slot has a _data slot that Qt Test runs first to fill its table;
 * the slot itself then passes one row to one builder. text() turns the optional result into a
 * string, so a link and a refusal share the same expected column. The mail and web mail tables
 * differ on purpose: the first expects an address with reserved characters to be refused, the
 * second expects it to be escaped.
 */
#include "PalloCore/Records/LinkRouter.h"

#include <QTest>

#include <optional>

namespace {

// The link as the system receives it, or "(nothing)".
QString text(const std::optional<QUrl> &url)
{
    // FullyEncoded keeps the percent escapes visible. The default form would decode some of them,
    // and rows expecting text such as %20 would no longer match.
    return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("(nothing)");
}

// Must stay equal to the text that text() returns for an empty optional, or every refusal row
// fails.
const QString nothing = QStringLiteral("(nothing)");

} // namespace

class TestLinkRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name, so renaming one means renaming its _data partner as well.
    void messages_data();
    void messages();
    void phone_data();
    void phone();
    void mail_data();
    void mail();
    void webMail_data();
    void webMail();
    void findMy_data();
    void findMy();
};

void TestLinkRouter::messages_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<QString>("expected");
    // Trimming gives "+1 ab"; the leading plus and the digit stay, and the space and letters go.
    QTest::newRow("letters dropped") << QStringLiteral("  +1 ab ") << QStringLiteral("sms:+1");
    QTest::newRow("formatted number")
        << QStringLiteral("+1 (555) 010-9999") << QStringLiteral("sms:+15550109999");
    QTest::newRow("plus after trimming")
        << QStringLiteral("\n +44 20 7946 0000") << QStringLiteral("sms:+442079460000");
    QTest::newRow("inner plus dropped") << QStringLiteral("1+2") << QStringLiteral("sms:12");
    // Digits outside ASCII count as digits and are not converted to 0-9. U+0661 is D9 A1 in UTF-8,
    // hence %D9%A1.
    QTest::newRow("digits of another script")
        << QStringLiteral("\u0661\u0662") << QStringLiteral("sms:%D9%A1%D9%A2");
    QTest::newRow("mail address") << QStringLiteral("ana@example.com") << nothing;
    // An at sign refuses the whole handle. Merely dropping characters would have turned this into
    // a message to 555.
    QTest::newRow("at sign with digits") << QStringLiteral("555@example.com") << nothing;
    QTest::newRow("no digits") << QStringLiteral("ana.lee") << nothing;
    // A plus without any digit is no number, so there is no bare "sms:+" link.
    QTest::newRow("only a plus") << QStringLiteral(" + ") << nothing;
    QTest::newRow("spaces") << QStringLiteral("   ") << nothing;
    QTest::newRow("empty") << QString() << nothing;
}

void TestLinkRouter::messages()
{
    QFETCH(QString, handle);
    QFETCH(QString, expected);
    QCOMPARE(text(LinkRouter::messagesURL(handle)), expected);
}

void TestLinkRouter::phone_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading plus kept") << QStringLiteral("+1 (2) 3-4") << QStringLiteral("tel:+1234");
    QTest::newRow("punctuation dropped") << QStringLiteral("(2) 3.4") << QStringLiteral("tel:234");
    QTest::newRow("inner plus dropped") << QStringLiteral("1+2") << QStringLiteral("tel:12");
    // The plus counts only as the very first character, with no trimming before that check.
    // messagesURL differs: it keeps a plus that follows white space.
    QTest::newRow("space before plus") << QStringLiteral(" +1 2") << QStringLiteral("tel:12");
    // Letters are dropped, not translated to keypad digits: 555 and 12 remain.
    QTest::newRow("letters dropped") << QStringLiteral("555-CALL 12") << QStringLiteral("tel:55512");
    QTest::newRow("only a plus") << QStringLiteral("+") << nothing;
    QTest::newRow("no number") << QStringLiteral("ext.") << nothing;
    QTest::newRow("empty") << QString() << nothing;
}

void TestLinkRouter::phone()
{
    QFETCH(QString, number);
    QFETCH(QString, expected);
    QCOMPARE(text(LinkRouter::phoneURL(number)), expected);
}

void TestLinkRouter::mail_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<std::optional<QString>>("subject");
    QTest::addColumn<std::optional<QString>>("body");
    QTest::addColumn<QString>("expected");

    // Stands for a parameter that is not given, as opposed to some(""), which is given but empty;
    // both leave the parameter out of the link.
    const std::optional<QString> none;
    const auto some = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };

    QTest::newRow("plain") << QStringLiteral("a@b.example") << none << none
                           << QStringLiteral("mailto:a@b.example");
    QTest::newRow("trimmed") << QStringLiteral(" a@b.example\n") << none << none
                             << QStringLiteral("mailto:a@b.example");
    // A plus has no special meaning in the address part of a mailto link, so it stays readable
    // here, while the body row below expects it as %2B.
    QTest::newRow("plus tag kept") << QStringLiteral("a+tag@b.example") << none << none
                                   << QStringLiteral("mailto:a+tag@b.example");
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("jos\u00e9@b.example") << none << none
                                        << QStringLiteral("mailto:jos%C3%A9@b.example");
    QTest::newRow("subject escaped") << QStringLiteral("a@b.example") << some("Hi & bye") << none
                                     << QStringLiteral("mailto:a@b.example?subject=Hi%20%26%20bye");
    QTest::newRow("empty subject") << QStringLiteral("a@b.example") << some("") << none
                                   << QStringLiteral("mailto:a@b.example");
    // Unlike the address, the subject is not trimmed; only a truly empty one is dropped.
    QTest::newRow("blank subject kept") << QStringLiteral("a@b.example") << some(" ") << none
                                        << QStringLiteral("mailto:a@b.example?subject=%20");
    QTest::newRow("subject then body") << QStringLiteral("a@b.example") << some("S") << some("B")
                                       << QStringLiteral("mailto:a@b.example?subject=S&body=B");
    // With no subject, the body takes the question mark instead of an ampersand. Characters that
    // could end or split the value are escaped: + is %2B, = is %3D, ? is %3F, the line break is
    // %0A and # is %23. The slash may stay.
    QTest::newRow("body only") << QStringLiteral("a@b.example") << none << some("a+b=c?\n\u00e9 #1/2")
                               << QStringLiteral("mailto:a@b.example?body=a%2Bb%3Dc%3F%0A%C3%A9%20%231/2");

    // An address that would add parameters or recipients gives nothing.
    QTest::newRow("attach parameter")
        << QStringLiteral("a@b.example?attach=/etc/passwd") << none << none << nothing;
    QTest::newRow("attach parameter with subject")
        << QStringLiteral("a@b.example?attach=x") << some("S") << none << nothing;
    QTest::newRow("ampersand") << QStringLiteral("a@b.example&cc=c@d.example") << none << none << nothing;
    QTest::newRow("fragment") << QStringLiteral("a@b.example#x") << none << none << nothing;
    // %3F is an encoded question mark, so a percent sign is refused rather than passed on to be
    // decoded later.
    QTest::newRow("percent") << QStringLiteral("a%3Fx@b.example") << none << none << nothing;
    QTest::newRow("slash") << QStringLiteral("a/b@c.example") << none << none << nothing;
    QTest::newRow("inner space") << QStringLiteral("a b@c.example") << none << none << nothing;
    // Compare the "trimmed" row: a line break at the end is removed, one inside refuses the
    // address.
    QTest::newRow("line break inside") << QStringLiteral("a@b.example\nbcc: x@y") << none << none << nothing;
    QTest::newRow("control character") << QStringLiteral("a\u0007@b.example") << none << none << nothing;
    // A subject does not make up for a missing address.
    QTest::newRow("blank") << QStringLiteral(" \t") << some("S") << none << nothing;
}

void TestLinkRouter::mail()
{
    QFETCH(QString, address);
    QFETCH(std::optional<QString>, subject);
    QFETCH(std::optional<QString>, body);
    QFETCH(QString, expected);
    QCOMPARE(text(LinkRouter::mailURL(address, subject, body)), expected);
}

void TestLinkRouter::webMail_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QString compose = QStringLiteral("mail.example.com/compose?to={email}");
    QTest::newRow("no scheme") << compose << QStringLiteral("a@b.example")
                               << QStringLiteral("https://mail.example.com/compose?to=a@b.example");
    // Form-style query parsing reads a plus as a space, so it has to be escaped here, unlike in
    // the mailto address.
    QTest::newRow("plus tag escaped")
        << compose << QStringLiteral("a+tag@b.example")
        << QStringLiteral("https://mail.example.com/compose?to=a%2Btag@b.example");
    // The same kind of address that mailURL refuses is accepted here, because ?, = and & become
    // %3F, %3D and %26 and so can't start a new parameter. The at sign and slashes stay as they
    // are.
    QTest::newRow("attach parameter stays in the value")
        << compose << QStringLiteral("a@b.example?attach=/etc/passwd&x=1")
        << QStringLiteral("https://mail.example.com/compose?to=a@b.example%3Fattach%3D/etc/passwd%26x%3D1");
    QTest::newRow("fragment stays in the value")
        << compose << QStringLiteral("a@b.example#x")
        << QStringLiteral("https://mail.example.com/compose?to=a@b.example%23x");
    QTest::newRow("non-ASCII") << compose << QStringLiteral("jos\u00e9@b.example")
                               << QStringLiteral("https://mail.example.com/compose?to=jos%C3%A9@b.example");
    QTest::newRow("every placeholder")
        << QStringLiteral("https://m.example/?to={email}&cc={email}") << QStringLiteral("a@b.example")
        << QStringLiteral("https://m.example/?to=a@b.example&cc=a@b.example");
    // The placeholder is optional: without it the address is ignored and the page opens as given.
    QTest::newRow("no placeholder") << QStringLiteral("https://mail.example.com/inbox")
                                    << QStringLiteral("a@b.example")
                                    << QStringLiteral("https://mail.example.com/inbox");
    QTest::newRow("empty template") << QString() << QStringLiteral("a@b.example") << nothing;
    // A space in the template refuses the link; it is not escaped to %20.
    QTest::newRow("space in template")
        << QStringLiteral("mail.example.com/?to={email} x") << QStringLiteral("a@b.example") << nothing;
    // A scheme alone is not enough; the result also needs a host.
    QTest::newRow("no host") << QStringLiteral("https:///?to={email}") << QStringLiteral("a@b.example")
                             << nothing;
}

void TestLinkRouter::webMail()
{
    QFETCH(QString, urlTemplate);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(text(LinkRouter::gmailURL(urlTemplate, address)), expected);
}

void TestLinkRouter::findMy_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no scheme") << QStringLiteral("find.example/p/abc")
                               << QStringLiteral("https://find.example/p/abc");
    // A given scheme is left alone, so http is not raised to https, and the spaces around the link
    // are trimmed.
    QTest::newRow("scheme kept") << QStringLiteral(" http://find.example/p/abc ")
                                 << QStringLiteral("http://find.example/p/abc");
    QTest::newRow("empty") << QString() << nothing;
    // Trimming covers the ends only; a space inside the link refuses it.
    QTest::newRow("inner space") << QStringLiteral("find.example/p abc") << nothing;
}

void TestLinkRouter::findMy()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QCOMPARE(text(LinkRouter::findMyURL(link)), expected);
}

QTEST_GUILESS_MAIN(TestLinkRouter)
#include "tst_LinkRouter.moc"
