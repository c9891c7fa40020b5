/*
 * Pins what an application error says, carries and equals. One table pairs errors with their kind
 * and exact message, and its test also sends each error through std::exception_ptr to see that it
 * survives being handled as a general exception. The other tests read the number and text kept
 * beside the message, and compare pairs of errors that mostly differ in a single part.
 */
#include "PalloCore/Common/PalloError.h"

#include <QtTest>

#include <exception>

// Makes the type known to Qt's meta type system, through which the columns of a test table store
// their values and QFETCH takes them out.
Q_DECLARE_METATYPE(PalloError)

class tst_PalloError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void message_data();
    void message();
    void payloads();
    void equality_data();
    void equality();
};

// Messages are compared as whole strings, so a change in wording, even of punctuation, has to be
// made here as well.
void tst_PalloError::message_data()
{
    QTest::addColumn<PalloError>("error");
    QTest::addColumn<PalloError::Case>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("starred limit 5") << PalloError::starredLimitReached(5)
                                     << PalloError::Case::starredLimitReached
                                     << "You can star up to 5 contacts.";
    // A limit of 1 must drop the plural: "1 contact", not "1 contacts".
    QTest::newRow("starred limit 1 in the singular")
        << PalloError::starredLimitReached(1) << PalloError::Case::starredLimitReached
        << "You can star up to 1 contact.";
    QTest::newRow("custom link limit 5")
        << PalloError::customLinkLimitReached(5) << PalloError::Case::customLinkLimitReached
        << "You can add up to 5 custom links.";
    QTest::newRow("custom link limit 1 in the singular")
        << PalloError::customLinkLimitReached(1) << PalloError::Case::customLinkLimitReached
        << "You can add up to 1 custom link.";
    // The rejected address is handed over but must not show up in the message, and the same goes
    // for the id in the next row.
    QTest::newRow("invalid URL hides the address")
        << PalloError::invalidURL(QStringLiteral("ht tp://x")) << PalloError::Case::invalidURL
        << "Enter a valid web address.";
    QTest::newRow("not found hides the id") << PalloError::notFound(QStringLiteral("abc:123"))
                                            << PalloError::Case::notFound << "That contact no longer exists.";
    QTest::newRow("duplicate tag") << PalloError::duplicateTag(QStringLiteral("Work"))
                                   << PalloError::Case::duplicateTag
                                   << QStringLiteral("A circle named \u201CWork\u201D already exists.");
    // The name holds outer spaces, a %1 and a quotation mark. If the message were built by filling
    // placeholders in several passes, the %1 inside the name could be replaced too; it has to come
    // out as typed.
    QTest::newRow("duplicate tag keeps the name untrimmed")
        << PalloError::duplicateTag(QStringLiteral(" %1 \u201C")) << PalloError::Case::duplicateTag
        << QStringLiteral("A circle named \u201C %1 \u201C\u201D already exists.");
    QTest::newRow("duplicate tag, empty name")
        << PalloError::duplicateTag(QString()) << PalloError::Case::duplicateTag
        << QStringLiteral("A circle named \u201C\u201D already exists.");
    // The given text is the whole message, with nothing added. The next row shows that empty text
    // gives an empty message and no substitute wording.
    QTest::newRow("AI unavailable") << PalloError::aiUnavailable(QStringLiteral("Add a key in Settings."))
                                    << PalloError::Case::aiUnavailable << "Add a key in Settings.";
    QTest::newRow("AI unavailable, empty")
        << PalloError::aiUnavailable(QString()) << PalloError::Case::aiUnavailable << "";
    QTest::newRow("AI opted out") << PalloError::aiOptedOut(QStringLiteral("Ana Lee"))
                                  << PalloError::Case::aiOptedOut
                                  << QStringLiteral("\u201CAna Lee\u201D is kept off cloud AI.");
    QTest::newRow("AI opted out, empty name")
        << PalloError::aiOptedOut(QString()) << PalloError::Case::aiOptedOut
        << QStringLiteral("\u201C\u201D is kept off cloud AI.");
    QTest::newRow("AI response invalid") << PalloError::aiResponseInvalid(QStringLiteral("Bad JSON"))
                                         << PalloError::Case::aiResponseInvalid << "Bad JSON";
    // The status code stays out of the message; it can be read through number(), as the payload
    // test shows.
    QTest::newRow("network shows the message only")
        << PalloError::network(429, QStringLiteral("Rate limited")) << PalloError::Case::network
        << "Rate limited";
    QTest::newRow("network, empty message")
        << PalloError::network(500, QString()) << PalloError::Case::network << "";
    QTest::newRow("contacts denied")
        << PalloError::contactsDenied() << PalloError::Case::contactsDenied
        << "Pallo can't reach your address book. Check that your address book is "
           "set up, then try again.";
    QTest::newRow("contacts restricted")
        << PalloError::contactsRestricted() << PalloError::Case::contactsRestricted
        << "Contacts access is restricted on this computer.";
    QTest::newRow("timed out") << PalloError::timedOut() << PalloError::Case::timedOut
                               << "Contacts took too long to respond.";
    QTest::newRow("store corrupt") << PalloError::storeCorrupt() << PalloError::Case::storeCorrupt
                                   << "Pallo's data file couldn't be read.";
}

void tst_PalloError::message()
{
    QFETCH(PalloError, error);
    QFETCH(PalloError::Case, kind);
    QFETCH(QString, message);

    QCOMPARE(error.kind(), kind);
    QCOMPARE(error.message(), message);
    // The message is read back from what() as UTF-8, so the rows with curly quotation marks also
    // check the encoding.
    QCOMPARE(QString::fromUtf8(error.what()), message);

    // Passed around as a general error, it still describes itself by its message.
    const std::exception_ptr general = std::make_exception_ptr(error);
    // Caught by its base class, the error must still answer with its own message. This needs
    // public inheritance from std::exception and an overridden what().
    try {
        std::rethrow_exception(general);
    } catch (const std::exception &caught) {
        QCOMPARE(QString::fromUtf8(caught.what()), message);
    }
    // The same pointer is thrown a second time and caught by its own type, to show that kind and
    // payload were kept and not cut down to the base class.
    try {
        std::rethrow_exception(general);
    } catch (const PalloError &caught) {
        QCOMPARE(caught, error);
        QCOMPARE(caught.message(), message);
    }
}

void tst_PalloError::payloads()
{
    QCOMPARE(PalloError::starredLimitReached(5).number(), 5);
    QCOMPARE(PalloError::network(429, QStringLiteral("m")).number(), 429);
    QCOMPARE(PalloError::network(429, QStringLiteral("m")).text(), QStringLiteral("m"));
    QCOMPARE(PalloError::notFound(QStringLiteral("id-1")).text(), QStringLiteral("id-1"));
    // Cases that carry no payload answer with 0 and empty text, so a caller has to look at the
    // kind before giving these a meaning.
    QCOMPARE(PalloError::timedOut().number(), 0);
    QVERIFY(PalloError::timedOut().text().isEmpty());
}

void tst_PalloError::equality_data()
{
    QTest::addColumn<PalloError>("a");
    QTest::addColumn<PalloError>("b");
    QTest::addColumn<bool>("equal");

    const QString m = QStringLiteral("Slow down");
    QTest::newRow("same network") << PalloError::network(429, m) << PalloError::network(429, m) << true;
    QTest::newRow("network, other status")
        << PalloError::network(429, m) << PalloError::network(500, m) << false;
    QTest::newRow("network, other message")
        << PalloError::network(429, m) << PalloError::network(429, QStringLiteral("x")) << false;
    QTest::newRow("timed out") << PalloError::timedOut() << PalloError::timedOut() << true;
    QTest::newRow("timed out vs denied") << PalloError::timedOut() << PalloError::contactsDenied() << false;
    QTest::newRow("denied vs restricted")
        << PalloError::contactsDenied() << PalloError::contactsRestricted() << false;
    // Kind counts even when the payload is the same: these two also show the same message, yet
    // they are different errors.
    QTest::newRow("same text, different AI cases")
        << PalloError::aiUnavailable(m) << PalloError::aiResponseInvalid(m) << false;
    QTest::newRow("same limit") << PalloError::starredLimitReached(5) << PalloError::starredLimitReached(5)
                                << true;
    QTest::newRow("other limit") << PalloError::starredLimitReached(5) << PalloError::starredLimitReached(6)
                                 << false;
    // Both hold the number 5 and differ only in kind.
    QTest::newRow("same limit, other case")
        << PalloError::starredLimitReached(5) << PalloError::customLinkLimitReached(5) << false;
    QTest::newRow("not found, other id")
        << PalloError::notFound(QStringLiteral("a")) << PalloError::notFound(QStringLiteral("b")) << false;
    QTest::newRow("duplicate tag, same name") << PalloError::duplicateTag(QStringLiteral("Work"))
                                              << PalloError::duplicateTag(QStringLiteral("Work")) << true;
    // Text is compared exactly, so a difference in letter case is enough to make two errors
    // unequal.
    QTest::newRow("duplicate tag, case differs") << PalloError::duplicateTag(QStringLiteral("Work"))
                                                 << PalloError::duplicateTag(QStringLiteral("work")) << false;
}

void tst_PalloError::equality()
{
    QFETCH(PalloError, a);
    QFETCH(PalloError, b);
    QFETCH(bool, equal);
    // Compared both ways round, so an equality that depended on the order of its operands would
    // fail.
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
}

QTEST_GUILESS_MAIN(tst_PalloError)
#include "tst_PalloError.moc"
