#include "PalloCore/Records/Tag.h"

#include <QtTest>

class tst_Tag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalizedNameKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");

        QTest::newRow("white space of every kind") << QStringLiteral(" Movie\tLover\n") << "movie lover";
        QTest::newRow("double space") << "Movie  Lover"
                                      << "movie lover";
        QTest::newRow("already a key") << "movie lover"
                                       << "movie lover";
        QTest::newRow("hash sign stays") << "#Work"
                                         << "#work";
        QTest::newRow("accent stays") << QStringLiteral("Café") << QStringLiteral("café");
        QTest::newRow("punctuation and digits stay") << "Class of '27!"
                                                     << "class of '27!";
        QTest::newRow("only white space") << QStringLiteral(" \n\t\u00A0") << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("unicode separators") << QStringLiteral("a\u2028b\u3000c") << "a b c";
        QTest::newRow("full lower-casing")
            << QStringLiteral("\u0130stanbul") << QStringLiteral("i\u0307stanbul");
    }

    void normalizedNameKey()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(Tag::normalizedNameKey(name), key);
        QCOMPARE(Tag::normalizedNameKey(key), key); // a key is its own key
    }

    void equalityAndConstruction()
    {
        const Tag a{QStringLiteral("Not Normalised "), QStringLiteral("Work"), 12, false};
        QCOMPARE(a.id, QStringLiteral("Not Normalised ")); // kept as given
        QCOMPARE(a.colorIndex, 12);
        Tag b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.colorIndex = 3;
        QVERIFY(a != b);
        b = a;
        b.isDefault = true;
        QVERIFY(a != b);
    }
};

QTEST_GUILESS_MAIN(tst_Tag)
#include "tst_Tag.moc"
