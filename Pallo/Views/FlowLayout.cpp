/*
 * Wraps items into rows with two functions over the same list of sizes: measure adds up how large
 * the flow wants to be, place works out each child's corner. The item feeds them its visible
 * children's implicit sizes, publishes its own implicit size, then moves and resizes the children.
 * Setters, child changes and resizes only call polish(), so several changes before a frame share
 * one updatePolish(); componentComplete() runs it directly.
 */
#include "Pallo/Views/FlowLayout.h"

#include <algorithm>
#include <limits>

namespace FlowRules {

// A row is closed only when a child fails to fit, so each gap counted in the height lies between
// two rows. Widths 40, 30 and 50 with spacing 8 and a width of 90: 40 + 8 + 30 = 78 fits, 78 + 8 +
// 50 = 136 does not, giving two rows.
QSizeF measure(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing, qreal rowSpacing)
{
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0;       // the open row's width
    qreal row = 0;     // the open row's height
    qreal height = 0;  // the finished rows with their gaps
    qreal widest = 0;  // the widest finished row
    for (const QSizeF &size : sizes) {
        if (x > 0 && x + spacing + size.width() <= available) {
            x += spacing + size.width();
            row = std::max(row, size.height());
        } else if (x > 0) {
            widest = std::max(widest, x);
            height += row + rowSpacing;
            x = size.width();
            row = size.height();
        } else {
            x += size.width();
            row = std::max(row, size.height());
        }
    }
    if (sizes.isEmpty()) {
        return {width.value_or(0), 0};
    }
    return {width ? *width : std::max(widest, x), height + row};
}

QList<QPointF> place(const QList<QSizeF> &sizes, const QRectF &bounds, qreal spacing, qreal rowSpacing)
{
    QList<QPointF> origins;
    origins.reserve(sizes.size());
    qreal x = bounds.left();
    qreal y = bounds.top();
    qreal row = 0;
    for (const QSizeF &size : sizes) {
        // x already includes the gap after the previous child, so only the width is added. The
        // first check keeps a child wider than the bounds from wrapping at the start of a row,
        // which would push it down for nothing.
        if (x > bounds.left() && x + size.width() > bounds.right()) {
            x = bounds.left();
            y += row + rowSpacing;
            row = 0;
        }
        origins << QPointF(x, y);
        x += size.width() + spacing;
        row = std::max(row, size.height());
    }
    return origins;
}

} // namespace FlowRules

FlowLayout::FlowLayout(QQuickItem *parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal spacing)
{
    if (spacing != m_spacing) {
        m_spacing = spacing;
        polish();
        Q_EMIT spacingChanged();
    }
}

void FlowLayout::setRowSpacing(qreal rowSpacing)
{
    if (rowSpacing != m_rowSpacing) {
        m_rowSpacing = rowSpacing;
        polish();
        Q_EMIT rowSpacingChanged();
    }
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        watch(value.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A child that has left must no longer polish this flow, and one that returns would
        // otherwise be connected twice.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs no new pass: children are positioned relative to the flow.
    if (newGeometry.size() != oldGeometry.size()) {
        polish();
    }
}

void FlowLayout::componentComplete()
{
    QQuickItem::componentComplete();
    // Lay out at once, so that the first frame and whoever measures us see the final sizes.
    updatePolish();
}

void FlowLayout::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

QList<QQuickItem *> FlowLayout::laidOutChildren() const
{
    QList<QQuickItem *> children = childItems();
    // A Repeater only makes children; it is no child of the flow itself (placed, it would leave a
    // gap before the first of them).
    children.removeIf([](QQuickItem *child) { return !child->isVisible() || child->inherits("QQuickRepeater"); });
    return children;
}

void FlowLayout::updatePolish()
{
    const QList<QQuickItem *> children = laidOutChildren();
    QList<QSizeF> sizes;
    sizes.reserve(children.size());
    for (QQuickItem *child : children) {
        sizes << QSizeF(child->implicitWidth(), child->implicitHeight());
    }
    // Set before width() is read below: without an explicit width the item takes its implicit one,
    // so the height is measured against the new value. It does not depend on the current width, so
    // the pass that a resize here asks for settles.
    setImplicitWidth(FlowRules::measure(sizes, std::nullopt, m_spacing, m_rowSpacing).width());
    // The height follows the width we are given; before any is given, one row.
    const std::optional<qreal> offered = widthValid() || width() > 0 ? std::optional<qreal>(width()) : std::nullopt;
    setImplicitHeight(FlowRules::measure(sizes, offered, m_spacing, m_rowSpacing).height());

    const QRectF bounds(0, 0, width(), height());
    const QList<QPointF> origins = FlowRules::place(sizes, bounds, m_spacing, m_rowSpacing);
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setPosition(origins[i]);
        children[i]->setSize(sizes[i]);
    }
}
