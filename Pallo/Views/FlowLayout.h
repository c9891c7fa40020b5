#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

// Where a flow puts its children, as pure functions of their ideal sizes: left to right, a new row
// whenever the next child would not fit, like words in a paragraph. Children are never squeezed.
// Rows start at the leading edge and share their top edge; nothing is justified or centred.
namespace FlowRules {

// The size the flow wants for `sizes` when offered `width` (unbounded when absent). Its width is
// the offered width when there is one, else the widest row; its height the rows' heights with
// `rowSpacing` between them. A child joins a row without a gap while the row has no width yet.
QSizeF measure(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing, qreal rowSpacing);

// The top-leading corner of each child when the flow is granted `bounds`. A child wider than the
// bounds sits alone on its row at the leading edge and extends past the trailing one.
QList<QPointF> place(const QList<QSizeF> &sizes, const QRectF &bounds, qreal spacing, qreal rowSpacing);

} // namespace FlowRules

// The flow as a QML container: `FlowLayout { spacing: 8; rowSpacing: 8; … }`. Its visible children
// (a Repeater's, not the Repeater) keep their implicit sizes and are placed by FlowRules within its
// width; its implicit width is one row of everything, its implicit height what its current width
// needs. (QML's own Flow wraps on other rules.) Main thread.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal rowSpacing READ rowSpacing WRITE setRowSpacing NOTIFY rowSpacingChanged)

public:
    explicit FlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    qreal rowSpacing() const { return m_rowSpacing; }
    void setRowSpacing(qreal rowSpacing);

Q_SIGNALS:
    void spacingChanged();
    void rowSpacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;
    void updatePolish() override;

private:
    void watch(QQuickItem *child);
    QList<QQuickItem *> laidOutChildren() const;

    qreal m_spacing = 0;
    qreal m_rowSpacing = 0;
};
