/*
 * Restacks an item's children by position whenever one is added, moves or changes visibility. Each
 * such signal only asks for a sort; the sort itself runs later from the event loop, so a burst of
 * changes costs one pass. Switching the property off leaves the connections in place, and the
 * scheduling step ignores them.
 */
#include "Pallo/Views/ReadingOrder.h"

#include <QQuickItem>

#include <algorithm>

ReadingOrder::ReadingOrder(QObject *parent) : QObject(parent) {}

ReadingOrder *ReadingOrder::qmlAttachedProperties(QObject *object) { return new ReadingOrder(object); }

void ReadingOrder::setByPosition(bool byPosition)
{
    if (byPosition == m_byPosition) {
        return;
    }
    m_byPosition = byPosition;
    Q_EMIT byPositionChanged();
    watch();
}

void ReadingOrder::watch()
{
    auto *view = qobject_cast<QQuickItem *>(parent());
    // A Flickable's children live in its content item; any other item orders its own.
    QQuickItem *content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!m_byPosition || !view || m_content) {
        return;
    }
    m_content = content ? content : view;
    connect(m_content, &QQuickItem::childrenChanged, this, [this] {
        for (QQuickItem *child : m_content->childItems()) {
            watchChild(child);
        }
        schedule();
    });
    for (QQuickItem *child : m_content->childItems()) {
        watchChild(child);
    }
    schedule();
}

// Called again for all children whenever the set changes, so repeats must add nothing. Qt can
// check uniqueness only for member functions, not lambdas.
void ReadingOrder::watchChild(QQuickItem *child)
{
    // Once per child: the connection is unique per (child, this) pair of signal and slot.
    connect(child, &QQuickItem::yChanged, this, &ReadingOrder::schedule, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &ReadingOrder::schedule, Qt::UniqueConnection);
}

void ReadingOrder::schedule()
{
    if (m_scheduled || !m_byPosition) {
        return;
    }
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before sorting, so that a change made during the sort can queue another
            // pass.
            m_scheduled = false;
            if (m_byPosition && m_content) {
                sortChildren(m_content);
            }
        },
        Qt::QueuedConnection);
}

void ReadingOrder::sortChildren(QQuickItem *content)
{
    QList<QQuickItem *> children = content->childItems();
    QList<QQuickItem *> sorted = children;
    std::ranges::stable_sort(sorted, [](const QQuickItem *a, const QQuickItem *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    if (sorted == children) {
        return;
    }
    // After step i the first i + 1 items stand in a row. With C, A, B to become A, B, C: B after A
    // changes nothing, then C after B completes the order.
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        sorted.at(i)->stackAfter(sorted.at(i - 1));
    }
}
