/*
 * Checks how a wrapping row layout computes its size and its children's positions. The two rule
 * functions, one measuring and one placing, are tested first as plain arithmetic on lists of
 * sizes, with a spacing of 8 and a row spacing of 4. The last two tests then put real items into a
 * flow and run its layout step directly, to show that the item applies the same rules and picks
 * the right children.
 */
#include "Pallo/Views/FlowLayout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

#include <optional>

using Sizes = QList<QSizeF>;
using Points = QList<QPointF>;
// Lets the optional width travel as a test data column. The macro specialises a Qt template, so it
// stands outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<qreal>)

namespace {
// Makes the layout step callable from the tests. Normally the window calls it before a frame, and
// these items have no window.
struct TestFlow : FlowLayout {
    using FlowLayout::updatePolish;
};
} // namespace

// The flow's measure and place rules, without a window.
class tst_FlowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void measure_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<std::optional<qreal>>("width");
        QTest::addColumn<QSizeF>("expected");
        const std::optional<qreal> none;
        // spacing 8, row spacing 4 throughout
        QTest::newRow("no children, no width") << Sizes{} << none << QSizeF(0, 0);
        // A given width is reported back unchanged, even when the content is narrower or, as in
        // the rows below, wider.
        QTest::newRow("no children, width kept") << Sizes{} << std::optional<qreal>(50) << QSizeF(50, 0);
        QTest::newRow("no width: one row of sizes and gaps")
            << Sizes{{10, 5}, {20, 9}, {30, 7}} << none << QSizeF(10 + 8 + 20 + 8 + 30, 9);
        QTest::newRow("width 0: a row each, width stays 0")
            << Sizes{{10, 5}, {20, 9}, {30, 7}} << std::optional<qreal>(0) << QSizeF(0, 5 + 4 + 9 + 4 + 7);
        QTest::newRow("exact fit stays in the row")
            << Sizes{{10, 5}, {20, 6}} << std::optional<qreal>(38) << QSizeF(38, 6);
        QTest::newRow("one point short wraps")
            << Sizes{{10, 5}, {20, 6}} << std::optional<qreal>(37) << QSizeF(37, 5 + 4 + 6);
        // Two children take 10 + 8 + 10 = 28 and fit exactly; the third wraps. The first row is 12
        // high because of its second child.
        QTest::newRow("rows take their tallest child")
            << Sizes{{10, 5}, {10, 12}, {10, 3}} << std::optional<qreal>(28) << QSizeF(28, 12 + 4 + 3);
        // 0 + 20 + 8 + 10 = 38 just fits. A gap after the empty child would make it 46 and wrap
        // the last one.
        QTest::newRow("zero-width first child: no gap before the next")
            << Sizes{{0, 5}, {20, 6}, {10, 6}} << std::optional<qreal>(38) << QSizeF(38, 6);
        QTest::newRow("too wide alone on its row")
            << Sizes{{10, 5}, {100, 6}, {10, 7}} << std::optional<qreal>(50) << QSizeF(50, 5 + 4 + 6 + 4 + 7);
        QTest::newRow("no width: widest of wrapped rows is the open one")
            << Sizes{{10, 5}} << none << QSizeF(10, 5);
    }

    void measure()
    {
        QFETCH(Sizes, sizes);
        QFETCH(std::optional<qreal>, width);
        QFETCH(QSizeF, expected);
        QCOMPARE(FlowRules::measure(sizes, width, 8, 4), expected);
    }

    void place_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<Points>("expected");
        QTest::newRow("one row from the leading edge")
            << Sizes{{10, 5}, {20, 9}} << QRectF(3, 7, 100, 20) << Points{{3, 7}, {21, 7}};
        // The first two end at 10 + 8 + 20 = 38, the full width. The third starts below the taller
        // of them, at 9 + 4 = 13.
        QTest::newRow("exact fit stays, one more wraps below the tallest")
            << Sizes{{10, 5}, {20, 9}, {1, 2}} << QRectF(0, 0, 38, 40) << Points{{0, 0}, {18, 0}, {0, 13}};
        QTest::newRow("too wide alone at the leading edge")
            << Sizes{{10, 5}, {100, 6}, {10, 7}} << QRectF(0, 0, 50, 40) << Points{{0, 0}, {0, 9}, {0, 19}};
        QTest::newRow("zero width 0: a row each")
            << Sizes{{10, 5}, {20, 6}} << QRectF(0, 0, 0, 0) << Points{{0, 0}, {0, 9}};
        // Placing differs from measuring here: the second child starts at 0 + 8 = 8, although
        // measuring counts no gap after a zero-width first child.
        QTest::newRow("zero-width first child leaves a gap when placed")
            << Sizes{{0, 5}, {20, 6}} << QRectF(0, 0, 38, 10) << Points{{0, 0}, {8, 0}};
    }

    void place()
    {
        QFETCH(Sizes, sizes);
        QFETCH(QRectF, bounds);
        QFETCH(Points, expected);
        QCOMPARE(FlowRules::place(sizes, bounds, 8, 4), expected);
    }

    // The item lays out its visible children by the rules and reports the height its width needs.
    void itemFollowsTheRules()
    {
        TestFlow flow;
        flow.setSpacing(8);
        flow.setRowSpacing(4);
        QList<QQuickItem *> children;
        for (const QSizeF &size : Sizes{{10, 5}, {20, 9}, {30, 7}}) {
            auto *child = new QQuickItem(&flow);
            child->setImplicitWidth(size.width());
            child->setImplicitHeight(size.height());
            children << child;
        }
        // Larger than everything else, so counting it would show at once in both implicit sizes.
        auto *hidden = new QQuickItem(&flow);
        hidden->setImplicitWidth(500);
        hidden->setImplicitHeight(500);
        hidden->setVisible(false);
        flow.setWidth(40);
        flow.updatePolish();

        // The implicit width is that of a single unwrapped row, 76, whatever the actual width. The
        // implicit height follows the actual width of 40: 10 + 8 + 20 = 38 fits, and the third
        // child wraps.
        QCOMPARE(flow.implicitWidth(), 10 + 8 + 20 + 8 + 30);
        QCOMPARE(flow.implicitHeight(), 9 + 4 + 7);
        QCOMPARE(children[1]->position(), QPointF(18, 0));
        QCOMPARE(children[2]->position(), QPointF(0, 13));
        QCOMPARE(children[2]->size(), QSizeF(30, 7));
    }

    // A Repeater in the flow only makes children: it is not one, so the first child it makes
    // starts at the leading edge, not a gap after it.
    void aRepeaterIsNoChild()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nRepeater {}", QUrl());
        std::unique_ptr<QObject> made(component.create());
        auto *repeater = qobject_cast<QQuickItem *>(made.get());
        QVERIFY(repeater);
        TestFlow flow;
        flow.setSpacing(8);
        repeater->setParentItem(&flow);
        auto *child = new QQuickItem(&flow);
        child->setImplicitWidth(10);
        child->setImplicitHeight(5);
        flow.setWidth(40);
        flow.updatePolish();
        // The position is the telling check: a zero-width Repeater counted as first child would
        // push this one to x = 8, while the measured width would still be 10.
        QCOMPARE(child->position(), QPointF(0, 0));
        QCOMPARE(flow.implicitWidth(), 10);
        // A parent item does not own its children, and the flow is destroyed before the Repeater's
        // owner, so the Repeater is detached first.
        repeater->setParentItem(nullptr);
    }
};

QTEST_MAIN(tst_FlowLayout)
#include "tst_FlowLayout.moc"
