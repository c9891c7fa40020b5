#include "PalloCore/Common/PositionsByID.h"

#include <QStringList>
#include <QTest>

class tst_PositionsByID : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every id is found at its first place, every other id nowhere: with thousands of ids the
    // table's probing runs past occupied slots, and ids repeat at later places.
    void findsTheFirstPlaceOfEachID_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("none") << QStringList();
        QTest::newRow("one") << QStringList{QStringLiteral("a")};
        QTest::newRow("empty id and repeats") << QStringList{QString(), "b", "b", QString(), "c"};
        QStringList many;
        for (int n = 0; n < 5000; ++n)
            many.append(QStringLiteral("system-address-book:%1").arg(n % 3700));
        QTest::newRow("thousands, some repeated") << many;
    }
    void findsTheFirstPlaceOfEachID()
    {
        QFETCH(QStringList, ids);
        const auto idOf = [&ids](qsizetype i) -> const QString & { return ids.at(i); };
        const PositionsByID table(ids.size(), idOf);
        QCOMPARE(table.isEmpty(), ids.isEmpty());
        const PositionsByID copy = table; // shares the table
        for (qsizetype i = 0; i < ids.size(); ++i)
            QCOMPARE(copy.find(ids.at(i), idOf), ids.indexOf(ids.at(i)));
        for (const QString &absent : {QStringLiteral("system-address-book:3700"), QStringLiteral("x"),
                                      QStringLiteral("system-address-book:")})
            QCOMPARE(table.find(absent, idOf), qsizetype(-1));
    }
};

QTEST_GUILESS_MAIN(tst_PositionsByID)
#include "tst_PositionsByID.moc"
