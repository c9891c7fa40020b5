#include "Pallo/Search/SearchRowsModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

namespace {

// "a b c" → rows a, b, c in results; "s:a" puts a in starred.
QList<SearchRowItem> rowsOf(const QString &layout)
{
    QList<SearchRowItem> rows;
    for (const QString &word : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        SearchRowItem row;
        const bool starred = word.startsWith(QLatin1String("s:"));
        row.id = starred ? word.mid(2) : word;
        row.section = starred ? SearchSection::starred : SearchSection::results;
        row.profileID = row.id;
        row.title = row.id.toUpper();
        rows.append(row);
    }
    return rows;
}

QStringList idsIn(const SearchRowsModel &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i) {
        ids.append(model.index(i).data(SearchRowsModel::RowIDRole).toString());
    }
    return ids;
}

} // namespace

class TestSearchRowsModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // New rows are applied by moves, inserts, removes and changes: never a reset while the ids
    // stay unique, the rows that stay keep their index objects (so the list keeps their
    // delegates), and every role reads as if the rows had been set afresh.
    void rowsChangeInPlace_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserted");
        QTest::newRow("typing narrows") << "a b c d e" << "b d" << 0;
        QTest::newRow("typing widens") << "b d" << "a b c d e" << 3;
        QTest::newRow("reordered") << "a b c d" << "d b a c" << 0;
        QTest::newRow("reversed, one new") << "a b c" << "c x b a" << 1;
        QTest::newRow("all new") << "a b" << "x y z" << 3;
        QTest::newRow("to nothing") << "a b" << "" << 0;
        QTest::newRow("from nothing") << "" << "a b" << 2;
        QTest::newRow("section starts move") << "s:a b c" << "b s:c a" << 0;
        QTest::newRow("title changed") << "a b" << "a b" << 0;
    }
    void rowsChangeInPlace()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, inserted);
        SearchRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(before));
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < model.rowCount(); ++i) {
            held.append(QPersistentModelIndex(model.index(i)));
        }

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QList<SearchRowItem> next = rowsOf(after);
        if (QTest::currentDataTag() == QLatin1String("title changed")) {
            next[1].title = QStringLiteral("Bea");
            next[1].subtitle = QStringLiteral("Engineer");
        }
        model.setRows(next);

        QCOMPARE(resets.count(), 0);
        int insertedRows = 0;
        for (const QList<QVariant> &signal : std::as_const(inserts)) {
            insertedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        }
        QCOMPARE(insertedRows, inserted);
        QStringList wantedIDs;
        for (const SearchRowItem &row : next) {
            wantedIDs.append(row.id);
        }
        QCOMPARE(idsIn(model), wantedIDs);
        SearchRowsModel fresh;
        fresh.setRows(next);
        for (int i = 0; i < model.rowCount(); ++i) {
            for (const int role : model.roleNames().keys()) {
                QCOMPARE(model.index(i).data(role), fresh.index(i).data(role));
            }
        }
        for (const QPersistentModelIndex &index : std::as_const(held)) {
            if (index.isValid()) {
                QVERIFY(wantedIDs.contains(index.data(SearchRowsModel::RowIDRole).toString()));
            }
        }
        const int kept = int(std::count_if(held.cbegin(), held.cend(),
                                           [](const QPersistentModelIndex &index) { return index.isValid(); }));
        QCOMPARE(kept, int(wantedIDs.size()) - inserted);
    }

    // The selection follows its row wherever it moves.
    void theSelectionFollowsItsRow()
    {
        SearchRowsModel model;
        model.setRows(rowsOf(QStringLiteral("a b c")));
        model.setSelected(QStringLiteral("c"));
        model.setRows(rowsOf(QStringLiteral("c a")));
        QCOMPARE(model.index(0).data(SearchRowsModel::IsSelectedRole).toBool(), true);
        QCOMPARE(model.index(1).data(SearchRowsModel::IsSelectedRole).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestSearchRowsModel)
#include "tst_SearchRowsModel.moc"
