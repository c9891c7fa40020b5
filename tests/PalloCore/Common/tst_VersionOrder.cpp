/*
 * Checks compareVersions in two ways. A table fixes the answer for chosen pairs, each tried in
 * both directions, and two lists of versions are then compared in all pairs and triples to show
 * that the answers fit into one order. The table says what the order is; the lists catch
 * contradictions between rules that look right one by one, so a new rule needs samples in both.
 */
#include "PalloCore/Common/VersionOrder.h"

#include <QTest>

// Lets Qt Test store the enum in a table column and lets QFETCH read it back; it has to come
// before that use.
Q_DECLARE_METATYPE(VersionOrder)

class tst_VersionOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void compares_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<VersionOrder>("order");
        // Turns the literals into QString and streams them in column order, so a row takes one
        // call.
        const auto row = [](const char *name, const char *a, const char *b, VersionOrder order) {
            QTest::newRow(name) << QString::fromUtf8(a) << QString::fromUtf8(b) << order;
        };
        row("equal texts", "1.2.3", "1.2.3", VersionOrder::same);
        row("1.10 after 1.9", "1.10", "1.9", VersionOrder::descending);
        row("1.9 before 1.10", "1.9", "1.10", VersionOrder::ascending);
        // The shorter version is filled up with zero parts, so "1" is read as "1.0".
        row("missing parts are zero", "1.0", "1", VersionOrder::same);
        row("a missing part below one", "1", "1.0.1", VersionOrder::ascending);
        row("leading zeros", "01.002", "1.2", VersionOrder::same);
        row("signs are integers", "+1", "-1", VersionOrder::descending);
        row("letters compare as text", "1.0a", "1.0b", VersionOrder::ascending);
        // Where a part is a number on one side and text on the other, the number comes first: 0
        // before rc.
        row("text against a number", "1.0", "1.rc", VersionOrder::ascending);
        // An empty part is not a missing one. It ranks below 0, while a missing part equals 0.
        row("empty parts kept", "1..2", "1.0.2", VersionOrder::ascending);
        row("beyond 64 bits by value", "9223372036854775808", "10", VersionOrder::descending);
        // This is 2 to the power of 64, which would wrap to 0 in an unsigned 64-bit integer; as
        // plain text it would also lose, since 1 sorts before 9.
        row("a longer integer is larger", "18446744073709551616", "9", VersionOrder::descending);
        // The two differ only in their last two digits, 01 and 10, more than a double could tell
        // apart.
        row("long integers digit by digit", "1.100000000000000000001", "1.100000000000000000010",
            VersionOrder::ascending);
        row("leading zeros of long integers", "000000000000000000000000042", "42", VersionOrder::same);
        // For negative numbers the longer one is smaller: 21 digits against 20, turned round by
        // the sign.
        row("negative long integers", "-100000000000000000000", "-99999999999999999999", VersionOrder::ascending);
        row("negative zero is zero", "-0", "0000", VersionOrder::same);
        row("the largest integer", "9223372036854775807", "9223372036854775806", VersionOrder::descending);
        row("first difference decides", "2.0", "1.99.99", VersionOrder::descending);
        // A part with letters orders by its number first, then by what follows it.
        row("a number before its lettered form", "5", "5a", VersionOrder::ascending);
        row("a lettered number before the next", "5a", "6", VersionOrder::ascending);
        // Compared as text, "10" would come before "5a". The leading numbers 5 and 10 decide
        // before the letter is looked at.
        row("a lettered number by its value", "5a", "10", VersionOrder::ascending);
        row("a lettered number after a smaller one", "10a", "9", VersionOrder::descending);
        row("the letters after equal numbers", "5a", "5b", VersionOrder::ascending);
        // The second part splits into 0, b and a number, so 9 and 10 are compared by value.
        row("numbers after letters by value", "2.0b9", "2.0b10", VersionOrder::ascending);
        row("leading zeros before letters", "05a", "5a", VersionOrder::same);
        row("letters before numbers", "rc9", "rc10", VersionOrder::ascending);
        // After a digit the hyphen is plain text, so 10 is compared with 9. Read as signs, -10
        // would come before -9 and the answer would flip.
        row("a sign only at the start", "1-10", "1-9", VersionOrder::descending);
        // Empty ranks even below a negative number, so it is not treated as a kind of zero.
        row("an empty part first of all", "1.", "1.-5", VersionOrder::ascending);
    }
    void compares()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(VersionOrder, order);
        QCOMPARE(compareVersions(a, b), order);
        // Swapping the arguments must swap ascending and descending and leave same as it is.
        const VersionOrder reversed = order == VersionOrder::same        ? VersionOrder::same
                                      : order == VersionOrder::ascending ? VersionOrder::descending
                                                                         : VersionOrder::ascending;
        QCOMPARE(compareVersions(b, a), reversed);
    }

    // Every version text takes its place in one order: answers are symmetric and every triple
    // agrees with them (no cycle such as 10 < 5a < 9 < 10), so sorting a list and taking its
    // newest give the same answer whatever order it comes in.
    void versionsFormOneOrder_data()
    {
        QTest::addColumn<QStringList>("versions");
        // Values on both sides of the 64-bit limits, where a switch from integer to digit
        // comparison could break the order.
        QTest::newRow("integers of any length")
            << QStringList{"9", "10", "9223372036854775807", "9223372036854775808", "18446744073709551616",
                           "99999999999999999999", "100000000000000000000", "0100000000000000000000"};
        // Includes versions of equal rank, such as 5a and 05a, so ties must also fit with every
        // other entry.
        QTest::newRow("letters and numbers")
            << QStringList{"5",  "5a",  "05a",  "5b",  "6",    "9",     "10",      "10a",   "a",      "rc",
                           "rc9", "rc10", "-1", "+1a", "-a",  "",      "1.",      "1.rc",  "1.0",    "2.0b9",
                           "2.0b10", "2.0", "1-9", "1-10", "1..2", "b", "5a1", "5a01", "5aa", "a5"};
    }

    void versionsFormOneOrder()
    {
        QFETCH(QStringList, versions);
        const auto reversed = [](VersionOrder order) {
            return order == VersionOrder::same        ? VersionOrder::same
                   : order == VersionOrder::ascending ? VersionOrder::descending
                                                      : VersionOrder::ascending;
        };
        // The loops also pair an entry with itself, where only same equals its own reverse. Work
        // grows with the cube of the list: 30 entries make 27,000 triples.
        for (const QString &a : versions) {
            for (const QString &b : versions) {
                const QString pair = a + QStringLiteral(" / ") + b;
                QVERIFY2(compareVersions(b, a) == reversed(compareVersions(a, b)), qPrintable(pair));
                for (const QString &c : versions) {
                    // Not descending covers both ascending and same. As 5a <= 9 and 9 <= 10 hold,
                    // 5a <= 10 must hold too; triples that do not form such a chain are passed
                    // over.
                    if (compareVersions(a, b) != VersionOrder::descending &&
                        compareVersions(b, c) != VersionOrder::descending) {
                        const QString chain = a + QStringLiteral(" <= ") + b + QStringLiteral(" <= ") + c;
                        QVERIFY2(compareVersions(a, c) != VersionOrder::descending, qPrintable(chain));
                    }
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_VersionOrder)
#include "tst_VersionOrder.moc"
