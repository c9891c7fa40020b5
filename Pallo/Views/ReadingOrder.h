#pragma once

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

class QQuickItem;

// Keeps the children of a list's content in the order they stand on screen, top to bottom: the
// attached `ReadingOrder.byPosition: true` on a ListView (or any Flickable).
//
// A list makes its delegates as they scroll into view and reuses them for other rows, so the
// order of its content's children (which is the order assistive technology reads them in) soon
// differs from the rows' order on screen. The children are restacked by their y once the layout
// has settled after a change (a child added, moved or shown); painting is unaffected, as the rows
// do not overlap.
class ReadingOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ReadingOrder is only available as attached properties.")
    QML_ATTACHED(ReadingOrder)
    Q_PROPERTY(bool byPosition READ byPosition WRITE setByPosition NOTIFY byPositionChanged)

public:
    explicit ReadingOrder(QObject *parent);

    static ReadingOrder *qmlAttachedProperties(QObject *object);

    bool byPosition() const { return m_byPosition; }
    void setByPosition(bool byPosition);

    // Restacks the children of `content` by their y (then x), now.
    static void sortChildren(QQuickItem *content);

Q_SIGNALS:
    void byPositionChanged();

private:
    void watch();
    void watchChild(QQuickItem *child);
    void schedule();

    bool m_byPosition = false;
    bool m_scheduled = false;
    QPointer<QQuickItem> m_content;
};
