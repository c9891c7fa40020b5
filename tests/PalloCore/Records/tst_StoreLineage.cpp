/*
 * Checks how StoreLineage tracks the chain of states a record store grew from, and which of them
 * it gives as the base for merging another writer's file. A history is fed through read() and
 * wrote(), which leave it with the lineage they are given; descendant() builds the next one,
 * newest id first. baseFor() then picks a remembered state for a file by the ids of its lineage,
 * or by equal records when it has none.
 */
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
    // The timestamp is fixed, so two states with the same text are equal records. The rows without
    // a lineage need that, as the records are then all there is to match.
    PalloRecord record(QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC));
    record.about = QString::fromLatin1(about);
    return {{QStringLiteral("ada"), record}};
}

QString aboutOf(const Records &records) { return records.value(QStringLiteral("ada"))->about; }

} // namespace

// Qt Test runs a slot once for each row its _data twin adds, so the column names and types there
// must match the QFETCH lines.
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
        // The id being written may already stand among the parents: w goes to the front and its
        // second mention is dropped, as is the second b.
        QTest::newRow("ids given twice")
            << QStringList{QStringLiteral("b"), w, QStringLiteral("b"), QStringLiteral("a")}
            << QStringList{w, QStringLiteral("b"), QStringLiteral("a")};
        // The result is capped at 64 ids: w plus p0 to p62. The list runs newest first, so p63 to
        // p79, the oldest, fall off the end.
        QTest::newRow("cut at the oldest")
            << ids(QStringLiteral("p"), 80) << QStringList{w} + ids(QStringLiteral("p"), 63);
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

    // This store read "loaded" (lineage [r0]), wrote "first" as w1, merged another writer's
    // "theirs" (lineage [r1, w1, r0]) and wrote "second" as w2: what another writer's file was
    // made from, by its lineage, or without one by its records.
    void aMergeBaseIsWhatTheOtherFileSaw_data()
    {
        QTest::addColumn<QStringList>("lineage");
        QTest::addColumn<QString>("records"); // the file's, by their about
        QTest::addColumn<int>("writesAfter"); // more writes of this store before the file is seen
        QTest::addColumn<QString>("base");
        const auto chain = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
        QTest::newRow("made from the last write") << chain("x w2 r1 w1 r0") << "new" << 0 << "second";
        QTest::newRow("the last write itself") << chain("w2 r1 w1 r0") << "second" << 0 << "second";
        QTest::newRow("made from the file merged") << chain("x r1 w1 r0") << "new" << 0 << "theirs";
        // Both w1 and r0 are known; the first match from the newest end wins, so the base is first
        // and not loaded.
        QTest::newRow("made from an earlier write") << chain("x w1 r0") << "new" << 0 << "first";
        QTest::newRow("an earlier write put back") << chain("w1 r0") << "first" << 0 << "first";
        QTest::newRow("made from the file loaded") << chain("x r0") << "new" << 0 << "loaded";
        // With no known id the base comes from the last file read, theirs, and not from the last
        // write, second.
        QTest::newRow("made from nothing known") << chain("x") << "new" << 0 << "theirs";
        QTest::newRow("no lineage, the file loaded put back") << QStringList() << "loaded" << 0 << "loaded";
        QTest::newRow("no lineage, an earlier write put back") << QStringList() << "first" << 0 << "first";
        QTest::newRow("no lineage, new records") << QStringList() << "new" << 0 << "theirs";
        // From w1 on there are three states, w1, r1 and w2, so rememberedStates - 3 later writes
        // fill the limit exactly, with w1 the oldest one kept. One more write, in the next row,
        // pushes it out.
        QTest::newRow("an earlier write, still remembered")
            << chain("x w1") << "new" << int(StoreLineage::rememberedStates) - 3 << "first";
        QTest::newRow("a write no longer remembered")
            << chain("x w1") << "new" << int(StoreLineage::rememberedStates) - 2 << "theirs";
    }
    void aMergeBaseIsWhatTheOtherFileSaw()
    {
        QFETCH(QStringList, lineage);
        QFETCH(QString, records);
        QFETCH(int, writesAfter);
        QFETCH(QString, base);
        StoreLineage history;
        const auto write = [&history](const QString &id, const char *about) {
            // lineage() is read before wrote() replaces it, so each write descends from the state
            // before it: w1 on top of r0 gives [w1, r0].
            history.wrote(id, state(about), StoreLineage::descendant(id, history.lineage()));
        };
        history.read(state("loaded"), {QStringLiteral("r0")});
        write(QStringLiteral("w1"), "first");
        history.read(state("theirs"), StoreLineage::descendant(QStringLiteral("r1"), history.lineage()));
        write(QStringLiteral("w2"), "second");
        QCOMPARE(history.lineage(), QString::fromLatin1("w2 r1 w1 r0").split(QLatin1Char(' ')));
        for (int n = 0; n < writesAfter; ++n) {
            write(QStringLiteral("later") + QString::number(n), "later");
        }
        QCOMPARE(aboutOf(history.baseFor(state(records.toLatin1().constData()), lineage)), base);
    }

    // Another writer's file of a lineage never seen here (another computer's history, a restored
    // backup) lacks a record this store read: no common base is known, so nothing is taken for
    // removed there. One that grew from what was read here did remove it.
    void aFileOfUnknownLineageRemovesNothing_data()
    {
        QTest::addColumn<QStringList>("lineage");
        QTest::addColumn<QStringList>("base");
        // bob is left out of the base. With him in it, a merge would see a record unchanged here
        // and absent there, and drop him, as tst_StoreMerge expects for that case.
        QTest::newRow("unknown lineage") << QStringList{QStringLiteral("x"), QStringLiteral("y")}
                                         << QStringList{QStringLiteral("ada")};
        QTest::newRow("no lineage, equal to nothing read") << QStringList() << QStringList{QStringLiteral("ada")};
        // r0 is known, so the whole state read is the base, bob included, and his absence from the
        // file counts as a removal.
        QTest::newRow("grew from the file read")
            << QStringList{QStringLiteral("x"), QStringLiteral("r0")}
            << QStringList{QStringLiteral("ada"), QStringLiteral("bob")};
    }
    void aFileOfUnknownLineageRemovesNothing()
    {
        QFETCH(QStringList, lineage);
        QFETCH(QStringList, base);
        StoreLineage history;
        Records read = state("loaded");
        read.insert(QStringLiteral("bob"), read.value(QStringLiteral("ada")));
        history.read(read, {QStringLiteral("r0")});
        QCOMPARE(history.baseFor(state("theirs"), lineage).keys(), base);
    }
};

QTEST_GUILESS_MAIN(tst_StoreLineage)
#include "tst_StoreLineage.moc"
