/*
 * Pins the text form of a 64-bit FNV-1a hash to fixed values, checking for each row both the
 * digits and the length of 16.
 */
#include "PalloCore/Common/Hashing.h"

#include <QtTest>

// Expected values were computed outside this code base (FNV-1a 64 over the UTF-8 bytes).
class tst_Hashing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fnv1a64Hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hash");

        QTest::newRow("empty is the offset basis") << ""
                                                   << "cbf29ce484222325";
        QTest::newRow("a") << "a"
                           << "af63dc4c8601ec8c";
        QTest::newRow("foobar") << "foobar"
                                << "85944171f73967e8";
        // The value has only 14 significant hex digits, so two zeros must be padded in front to
        // keep the width.
        QTest::newRow("leading zeros kept") << "baa"
                                            << "0039231913392937";
        QTest::newRow("precomposed é, two bytes") << QStringLiteral("caf\u00E9") << "48e8823acfa40d89";
        // Looks the same as the row above but is encoded as e plus CC 81 instead of C3 A9, so the
        // hash must differ.
        QTest::newRow("decomposed é, not normalised") << QStringLiteral("cafe\u0301") << "14ecc3ece0723bb7";
        QTest::newRow("emoji, four bytes") << QStringLiteral("\U0001F98A") << "ff9c613875889118";
    }

    void fnv1a64Hex()
    {
        QFETCH(QString, text);
        QFETCH(QString, hash);
        QCOMPARE(Hashing::fnv1a64Hex(text), hash);
        QCOMPARE(Hashing::fnv1a64Hex(text).size(), 16);
    }
};

QTEST_GUILESS_MAIN(tst_Hashing)
#include "tst_Hashing.moc"
