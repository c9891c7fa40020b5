#include "PalloCore/Records/StoreLineage.h"

#include <QtTest>

namespace {

using Records = RecordCodec::RecordMap;

QStringList ids(const QString &prefix, int count)
{
    QStringList list;
    for (int n = 0; n < count; ++n) {
        list.append(prefix + QString::number(n));
    }
    return list;
}

// The records of one state, told apart by `about`.
Records state(const char *about)
{
    PalloRecord record(QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC));
    record.about = QString::fromLatin1(about);
    return {{QStringLiteral("ada"), record}};
}

QString aboutOf(const Records &records) { return records.value(QStringLiteral("ada"))->about; }

} // namespace

class tst_StoreLineage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWriteComesFirstAndEachAncestorOnce_data()
    {
        QTest::addColumn<QStringList>("parent");
        QTest::addColumn<QStringList>("lineage");
        const QString w = QStringLiteral("w");
        QTest::newRow("first write") << QStringList() << QStringList{w};
        QTest::newRow("after two") << QStringList{QStringLiteral("b"), QStringLiteral("a")}
                                   << QStringList{w, QStringLiteral("b"), QStringLiteral("a")};
        QTest::newRow("ids given twice")
            << QStringList{QStringLiteral("b"), w, QStringLiteral("b"), QStringLiteral("a")}
            << QStringList{w, QStringLiteral("b"), QStringLiteral("a")};
        QTest::newRow("cut at the oldest") << ids(QStringLiteral("p"), 80)
                                           << QStringList{w} + ids(QStringLiteral("p"), 63);
    }
    void aWriteComesFirstAndEachAncestorOnce()
    {
        QFETCH(QStringList, parent);
        QFETCH(QStringList, lineage);
        QCOMPARE(StoreLineage::descendant(QStringLiteral("w"), parent), lineage);
    }

    void newWriteIdsDiffer()
    {
        const QString id = StoreLineage::newWriteId();
        QVERIFY(!id.contains(QLatin1Char('{')));
        QCOMPARE(id.size(), 36);
        QVERIFY(id != StoreLineage::newWriteId());
    }

    // Read "read" with lineage [r]; then wrote "first" as w1 and "second" as w2: what another
    // writer's file was made from, by its lineage.
    void aMergeBaseIsWhatTheOtherFileSaw_data()
    {
        QTest::addColumn<QStringList>("theirs");
        QTest::addColumn<int>("writesAfter"); // more writes of this store before the file is seen
        QTest::addColumn<QString>("base");
        const QString r = QStringLiteral("r");
        const QString w1 = QStringLiteral("w1");
        const QString w2 = QStringLiteral("w2");
        const QString x = QStringLiteral("x");
        QTest::newRow("made from the last write") << QStringList{x, w2, w1, r} << 0 << QStringLiteral("second");
        QTest::newRow("the last write itself") << QStringList{w2, w1, r} << 0 << QStringLiteral("second");
        QTest::newRow("made from an earlier write") << QStringList{x, w1, r} << 0 << QStringLiteral("first");
        QTest::newRow("an earlier write put back") << QStringList{w1, r} << 0 << QStringLiteral("first");
        QTest::newRow("made from what was read") << QStringList{x, r} << 0 << QStringLiteral("read");
        QTest::newRow("no lineage") << QStringList() << 0 << QStringLiteral("read");
        QTest::newRow("an earlier write, still remembered")
            << QStringList{x, w1, r} << int(StoreLineage::rememberedWrites) - 2 << QStringLiteral("first");
        QTest::newRow("a write no longer remembered")
            << QStringList{x, w1, r} << int(StoreLineage::rememberedWrites) - 1 << QStringLiteral("read");
    }
    void aMergeBaseIsWhatTheOtherFileSaw()
    {
        QFETCH(QStringList, theirs);
        QFETCH(int, writesAfter);
        QFETCH(QString, base);
        StoreLineage history;
        history.read(state("read"), {QStringLiteral("r")});
        history.wrote(QStringLiteral("w1"), state("first"), StoreLineage::descendant(QStringLiteral("w1"), history.lineage()));
        history.wrote(QStringLiteral("w2"), state("second"), StoreLineage::descendant(QStringLiteral("w2"), history.lineage()));
        QCOMPARE(history.lineage(), (QStringList{QStringLiteral("w2"), QStringLiteral("w1"), QStringLiteral("r")}));
        for (int n = 0; n < writesAfter; ++n) {
            const QString id = QStringLiteral("later") + QString::number(n);
            history.wrote(id, state("later"), StoreLineage::descendant(id, history.lineage()));
        }
        QCOMPARE(aboutOf(history.baseFor(theirs)), base);
    }
};

QTEST_GUILESS_MAIN(tst_StoreLineage)
#include "tst_StoreLineage.moc"
