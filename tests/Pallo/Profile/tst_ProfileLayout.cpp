/*
 * Checks the two inset functions against fixed panel widths: 560 and 640 both give 12 for the
 * content and 24 for the bar, while 760 gives 20 and 32, so the values change somewhere between
 * 640 and 760.
 */
#include "Pallo/Profile/ProfileLayout.h"

#include <QTest>

// The page's insets by panel width.
class TestProfileLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
