#include "Pallo/Profile/ProfileLayout.h"

#include <QTest>

// Keeping the selected row in view, and the page's insets by panel width.
class TestProfileLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void revealOffset_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<qreal>("itemTop");
        QTest::addColumn<qreal>("itemHeight");
        QTest::addColumn<qreal>("expected");
        // A view 200 high over content 1000 high.
        QTest::newRow("in view: no movement") << 100.0 << 150.0 << 40.0 << 100.0;
        QTest::newRow("touching both edges") << 100.0 << 100.0 << 200.0 << 100.0;
        QTest::newRow("above: its top at the top") << 300.0 << 120.0 << 30.0 << 120.0;
        QTest::newRow("partly above") << 300.0 << 290.0 << 30.0 << 290.0;
        QTest::newRow("below: its bottom at the bottom") << 0.0 << 400.0 << 36.0 << 236.0;
        QTest::newRow("partly below") << 0.0 << 180.0 << 36.0 << 16.0;
        QTest::newRow("taller than the view: its top") << 0.0 << 300.0 << 500.0 << 300.0;
        QTest::newRow("never past the end") << 0.0 << 990.0 << 40.0 << 800.0;
        QTest::newRow("never before the start") << 50.0 << -10.0 << 20.0 << 0.0;
    }
    void revealOffset()
    {
        QFETCH(qreal, offset);
        QFETCH(qreal, itemTop);
        QFETCH(qreal, itemHeight);
        QFETCH(qreal, expected);
        QCOMPARE(ProfileLayout::revealOffset(offset, 200, itemTop, itemHeight, 1000), expected);
    }

    void shortContentNeverScrolls()
    {
        QCOMPARE(ProfileLayout::revealOffset(0, 500, 400, 200, 300), 0.0);
    }

    void insets_data()
    {
        QTest::addColumn<qreal>("panelWidth");
        QTest::addColumn<qreal>("content");
        QTest::addColumn<qreal>("bar");
        QTest::newRow("compact") << 560.0 << 12.0 << 24.0;
        QTest::newRow("regular") << 640.0 << 12.0 << 24.0;
        QTest::newRow("wide") << 760.0 << 20.0 << 32.0;
    }
    void insets()
    {
        QFETCH(qreal, panelWidth);
        QFETCH(qreal, content);
        QFETCH(qreal, bar);
        QCOMPARE(ProfileLayout::contentInset(panelWidth), content);
        QCOMPARE(ProfileLayout::barInset(panelWidth), bar);
    }
};

QTEST_GUILESS_MAIN(TestProfileLayout)
#include "tst_ProfileLayout.moc"
