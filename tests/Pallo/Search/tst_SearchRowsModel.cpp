#include "Pallo/Search/SearchRowsModel.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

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

    // A row that stays announces exactly the roles whose values changed, and nothing when none
    // did: a list's bindings of what did not change do not run again. `change` is made to row b
    // of `after`.
    void aKeptRowAnnouncesWhatChanged_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "a b c" << "a b c" << "";
        QTest::newRow("what of the name matches") << "a b c" << "a b c" << "emphasis";
        QTest::newRow("moved, what matches") << "a b c" << "c b a" << "emphasis";
        QTest::newRow("moved, nothing else") << "a b c d" << "d c b a" << "";
        QTest::newRow("name") << "a b c" << "a b" << "title";
        QTest::newRow("subtitle") << "a b c" << "a b c" << "subtitle";
        QTest::newRow("key") << "a b c" << "x a b" << "badge";
        QTest::newRow("why it is listed") << "a b c" << "a b c" << "reason";
        QTest::newRow("section starts move") << "s:a b c" << "b s:c a" << "";
        QTest::newRow("another section") << "a b c" << "a s:b c" << "";
        QTest::newRow("a moment") << "a b c" << "a b c" << "moment";
    }
    void aKeptRowAnnouncesWhatChanged()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, change);
        SearchRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(before));
        const QList<int> roles = model.roleNames().keys();
        const auto valuesAt = [&](int row) {
            QMap<int, QVariant> values;
            for (const int role : roles) {
                values.insert(role, model.index(row).data(role));
            }
            return values;
        };
        QHash<QString, QMap<int, QVariant>> held;
        for (int i = 0; i < model.rowCount(); ++i) {
            held.insert(model.index(i).data(SearchRowsModel::RowIDRole).toString(), valuesAt(i));
        }
        QHash<QString, QSet<int>> announced;
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &first, const QModelIndex &last, const QList<int> &changed) {
                    for (int i = first.row(); i <= last.row(); ++i) {
                        const QList<int> said = changed.isEmpty() ? roles : changed;
                        announced[model.index(i).data(SearchRowsModel::RowIDRole).toString()] +=
                            QSet<int>(said.cbegin(), said.cend());
                    }
                });

        QList<SearchRowItem> next = rowsOf(after);
        SearchRowItem &b = *std::find_if(next.begin(), next.end(), [](const SearchRowItem &row) {
            return row.id == QLatin1String("b");
        });
        if (change == QLatin1String("emphasis")) {
            b.titleEmphasis = {NameRange{0, 1}};
        } else if (change == QLatin1String("title")) {
            b.title = QStringLiteral("Bea");
        } else if (change == QLatin1String("subtitle")) {
            b.subtitle = QStringLiteral("Engineer");
        } else if (change == QLatin1String("badge")) {
            b.badge = QStringLiteral("1");
        } else if (change == QLatin1String("reason")) {
            b.reason = QStringLiteral("met last week");
        } else if (change == QLatin1String("moment")) {
            b.section = SearchSection::justHappened;
        }
        model.setRows(next);

        for (int i = 0; i < model.rowCount(); ++i) {
            const QString id = model.index(i).data(SearchRowsModel::RowIDRole).toString();
            if (!held.contains(id)) {
                continue;
            }
            const QMap<int, QVariant> now = valuesAt(i);
            for (const int role : roles) {
                const bool differs = held.value(id).value(role) != now.value(role);
                QVERIFY2(announced.value(id).contains(role) == differs,
                         qPrintable(QStringLiteral("row %1, role %2: %3, %4")
                                        .arg(id, QString::fromUtf8(model.roleNames().value(role)),
                                             differs ? QStringLiteral("changed") : QStringLiteral("unchanged"),
                                             announced.value(id).contains(role) ? QStringLiteral("announced")
                                                                                : QStringLiteral("not announced"))));
            }
        }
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
