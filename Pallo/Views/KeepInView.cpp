#include "Pallo/Views/KeepInView.h"

#include "Pallo/Navigation/KeyEvent.h"
#include "Pallo/Theme/Theme.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <utility>

namespace {

KeepInView *attachedTo(QQuickItem *item)
{
    return qobject_cast<KeepInView *>(qmlAttachedPropertiesObject<KeepInView>(item, false));
}

bool isInside(const QQuickItem *item, const QQuickItem *content)
{
    while (item && item != content) {
        item = item->parentItem();
    }
    return item != nullptr;
}

// What shows `item` inside `content`: the item itself, or the nested scroller it lies in (a text
// area's own); and the item around that marked to be kept whole, or null.
std::pair<QQuickItem *, QQuickItem *> partsOf(QQuickItem *item, QQuickItem *content)
{
    QQuickItem *shown = item;
    QQuickItem *unit = nullptr;
    for (QQuickItem *step = item; step && step != content; step = step->parentItem()) {
        if (step != item && step->inherits("QQuickFlickable")) {
            shown = step;
            unit = nullptr;
        } else if (!unit && attachedTo(step) && attachedTo(step)->unit()) {
            unit = step;
        }
    }
    return {shown, unit};
}

// Whether `next`, the stop after (or before) `item` on the focus chain, lies inside `content` on
// that side of it: not when the chain leaves the content or wraps round. Stops side by side in a
// row overlap (a date's parts, then a button taller than they are): the next one may not lie
// wholly above (below) the item.
bool followsOn(QQuickItem *item, QQuickItem *next, QQuickItem *content, bool forward)
{
    if (!next || next == item || !isInside(next, content)) {
        return false;
    }
    const QRectF span = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const QRectF nextSpan = next->mapRectToItem(content, QRectF(0, 0, next->width(), next->height()));
    return forward ? nextSpan.bottom() > span.top() : nextSpan.top() < span.bottom();
}

// Whether the focus chain goes on from `item` (forward or back) to another item of `content` on
// that side of it; false at the first and at the last stop inside it.
bool chainGoesOn(QQuickItem *item, QQuickItem *content, bool forward)
{
    return followsOn(item, item->nextItemInFocusChain(forward), content, forward);
}

// The views following the focus and the items covering them, in every window; main thread.
QList<QPointer<KeepInView>> &followers()
{
    static QList<QPointer<KeepInView>> list;
    return list;
}

QList<QPointer<KeepInView>> &covering()
{
    static QList<QPointer<KeepInView>> list;
    return list;
}

// The items under `root` that show the keyboard's highlight when selected (`KeepInView.selected`
// is bound on them), visible, in the tree's order.
void collectSelectable(QQuickItem *root, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible()) {
            continue;
        }
        if (KeepInView *attached = attachedTo(child); attached && attached->marksSelection()) {
            found.append(child);
        }
        collectSelectable(child, found);
    }
}

} // namespace

KeepInView::KeepInView(QObject *parent)
    : QObject(parent), m_item(qobject_cast<QQuickItem *>(parent)),
      m_margin(Theme::instance()->keycap().focusOutset + Theme::instance()->keycap().focusRingWidth)
{
}

KeepInView *KeepInView::qmlAttachedProperties(QObject *object) { return new KeepInView(object); }

qreal KeepInView::revealOffset(qreal offset, qreal viewHeight, qreal itemTop, qreal itemHeight, qreal contentHeight)
{
    const qreal itemBottom = itemTop + itemHeight;
    qreal target = offset;
    if (itemTop < offset || itemHeight > viewHeight) {
        target = itemTop;
    } else if (itemBottom > offset + viewHeight) {
        target = itemBottom - viewHeight;
    }
    const qreal last = std::max<qreal>(0, contentHeight - viewHeight);
    return std::clamp<qreal>(target, 0, last);
}

void KeepInView::setFollowsFocus(bool follows)
{
    if (follows == m_followsFocus || !m_item) {
        return;
    }
    m_followsFocus = follows;
    followers().removeAll(this);
    followers().removeAll(nullptr);
    if (follows) {
        followers().append(this);
        connect(m_item, &QQuickItem::windowChanged, this, &KeepInView::watchWindow);
        connect(m_item, &QQuickItem::heightChanged, this, &KeepInView::showHeldLater);
        connect(m_item, &QQuickItem::visibleChanged, this, &KeepInView::showHeldLater);
        // A Flickable's own signals (its class is private to Qt Quick).
        connect(m_item, SIGNAL(contentHeightChanged()), this, SLOT(showHeldLater()));
        connect(m_item, SIGNAL(movementStarted()), this, SLOT(release()));
        watchWindow();
    } else {
        disconnect(m_item, nullptr, this, nullptr);
        disconnect(m_focusConnection);
        m_window = nullptr;
        release();
    }
    Q_EMIT followsFocusChanged();
}

void KeepInView::setMargin(qreal margin)
{
    if (qFuzzyCompare(margin, m_margin)) {
        return;
    }
    m_margin = margin;
    Q_EMIT marginChanged();
}

void KeepInView::setDuration(int duration)
{
    if (duration == m_duration) {
        return;
    }
    m_duration = duration;
    Q_EMIT durationChanged();
}

void KeepInView::setUnit(bool unit)
{
    if (unit == m_unit) {
        return;
    }
    m_unit = unit;
    Q_EMIT unitChanged();
}

void KeepInView::setSelected(bool selected)
{
    m_marksSelection = true;
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    Q_EMIT selectedChanged();
    if (selected) {
        // Once the item is in its place in the view (a new row is not yet when this is set).
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_selected) {
                    reveal();
                }
            },
            Qt::QueuedConnection);
    }
}

void KeepInView::setCovers(bool covers)
{
    if (covers == m_covers || !m_item) {
        return;
    }
    m_covers = covers;
    covering().removeAll(this);
    covering().removeAll(nullptr);
    if (covers) {
        covering().append(this);
        for (auto change : {&QQuickItem::visibleChanged, &QQuickItem::enabledChanged, &QQuickItem::opacityChanged,
                            &QQuickItem::yChanged, &QQuickItem::heightChanged}) {
            connect(m_item, change, this, &KeepInView::coverMoved);
        }
        coverMoved();
    } else {
        disconnect(m_item, nullptr, this, nullptr);
    }
    Q_EMIT coversChanged();
}

void KeepInView::coverMoved()
{
    for (const QPointer<KeepInView> &follower : std::as_const(followers())) {
        if (follower && follower->m_item && m_item && follower->m_item->window() == m_item->window()) {
            follower->showHeldLater();
        }
    }
}

qreal KeepInView::clearHeight() const
{
    const QRectF view = m_item->mapRectToScene(QRectF(0, 0, m_item->width(), m_item->height()));
    qreal bottom = view.bottom();
    for (const QPointer<KeepInView> &cover : std::as_const(covering())) {
        QQuickItem *item = cover ? cover->m_item : nullptr;
        if (!item || item->window() != m_item->window() || !item->isVisible() || !item->isEnabled() ||
            qFuzzyIsNull(item->opacity())) {
            continue;
        }
        const QRectF over = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Only what floats over the lower half of the view, across it.
        if (over.left() < view.right() && over.right() > view.left() && over.top() < bottom &&
            over.top() > view.center().y()) {
            bottom = over.top();
        }
    }
    return bottom - view.top();
}

KeepInView::~KeepInView()
{
    followers().removeAll(this);
    covering().removeAll(this);
}

void KeepInView::reveal(QQuickItem *item)
{
    QQuickItem *target = item ? item : m_item;
    if (KeepInView *follower = followerAround(target)) {
        follower->show(target, false);
    }
}

KeepInView *KeepInView::followerAround(QQuickItem *item)
{
    for (QQuickItem *step = item ? item->parentItem() : nullptr; step; step = step->parentItem()) {
        KeepInView *attached = attachedTo(step);
        if (attached && attached->m_followsFocus) {
            return attached;
        }
    }
    return nullptr;
}

void KeepInView::watchWindow()
{
    disconnect(m_focusConnection);
    m_window = m_item->window();
    if (m_window) {
        m_focusConnection = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &KeepInView::focusMoved);
        focusMoved();
    }
}

void KeepInView::focusMoved()
{
    QQuickItem *focus = m_window ? m_window->activeFocusItem() : nullptr;
    if (focus && show(focus, true)) {
        return;
    }
    if (m_heldIsFocus) {
        release();
    }
}

bool KeepInView::show(QQuickItem *item, bool isFocus)
{
    auto *content = m_item->property("contentItem").value<QQuickItem *>();
    if (!content || !item || item == content || !isInside(item, content)) {
        return false;
    }
    const auto [shown, unit] = partsOf(item, content);
    if (m_held != item) {
        release();
        m_held = item;
        for (QQuickItem *watched : {item, shown, unit}) {
            if (watched) {
                m_heldConnections.append(connect(watched, &QQuickItem::yChanged, this, &KeepInView::showHeldLater));
                m_heldConnections.append(
                    connect(watched, &QQuickItem::heightChanged, this, &KeepInView::showHeldLater));
            }
        }
    }
    m_heldIsFocus = isFocus;
    // Once more when the next frame has laid out what changed meanwhile (a message just shown
    // under the field moves it), before that frame is drawn.
    if (m_window && !m_settlePending) {
        m_settlePending = true;
        connect(
            m_window, &QQuickWindow::afterAnimating, this,
            [this] {
                m_settlePending = false;
                if (m_held) {
                    place(m_held);
                }
            },
            Qt::SingleShotConnection);
        m_window->update();
    }
    place(item);
    return true;
}

void KeepInView::place(QQuickItem *item)
{
    auto *content = m_item->property("contentItem").value<QQuickItem *>();
    if (!content || !isInside(item, content)) {
        return;
    }
    const auto [shown, unit] = partsOf(item, content);
    if (!m_item->isVisible() || m_item->height() <= 0) {
        return; // shown when it can be
    }
    const qreal viewHeight = clearHeight();
    const auto span = [&](QQuickItem *part) {
        return part->mapRectToItem(content, QRectF(0, 0, part->width(), part->height()))
            .adjusted(0, -m_margin, 0, m_margin);
    };
    QRectF area = span(shown);
    if (unit) {
        const QRectF whole = span(unit);
        if (whole.height() <= viewHeight) {
            area = whole;
        }
    }
    // The first and the last stop bring what lies before or after them, up to the content's edge
    // (a heading, a last line of text), where that fits.
    const qreal origin = m_item->property("originY").toReal();
    const qreal contentHeight = m_item->property("contentHeight").toReal();
    // So do the first and the last of the rows a highlight moves along (a header above the first).
    bool first = false;
    bool last = false;
    if (m_heldIsFocus) {
        first = !chainGoesOn(item, content, false);
        last = !chainGoesOn(item, content, true);
    } else if (KeepInView *attached = attachedTo(item); attached && attached->marksSelection()) {
        QList<QQuickItem *> rows;
        collectSelectable(content, rows);
        const auto top = [content](QQuickItem *row) { return row->mapToItem(content, QPointF()).y(); };
        const auto [highest, lowest] = std::minmax_element(rows.cbegin(), rows.cend(), [&top](QQuickItem *a, QQuickItem *b) {
            return top(a) < top(b);
        });
        first = highest != rows.cend() && top(*highest) >= top(item);
        last = lowest != rows.cend() && top(*lowest) <= top(item);
    }
    if (first && area.bottom() - origin <= viewHeight) {
        area.setTop(origin);
    }
    if (last && origin + contentHeight - area.top() <= viewHeight) {
        area.setBottom(origin + contentHeight);
    }
    const bool moving = m_animation && m_animation->state() == QAbstractAnimation::Running;
    const qreal current = moving ? m_animation->endValue().toReal() : m_item->property("contentY").toReal();
    const qreal target =
        origin + revealOffset(current - origin, viewHeight, area.top() - origin, area.height(), contentHeight);
    if (!qFuzzyCompare(target, current)) {
        scrollTo(target);
    }
}

void KeepInView::scrollTo(qreal offset)
{
    if (m_animation) {
        m_animation->stop();
    }
    if (m_duration <= 0 || Theme::instance()->reduceMotion()) {
        m_item->setProperty("contentY", offset);
        return;
    }
    if (!m_animation) {
        m_animation = std::make_unique<QPropertyAnimation>(m_item, "contentY");
        const QVariantList points = Theme::instance()->easeOut();
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(points.at(0).toReal(), points.at(1).toReal()),
                                    QPointF(points.at(2).toReal(), points.at(3).toReal()),
                                    QPointF(points.at(4).toReal(), points.at(5).toReal()));
        m_animation->setEasingCurve(curve);
    }
    m_animation->setDuration(m_duration);
    m_animation->setStartValue(m_item->property("contentY"));
    m_animation->setEndValue(offset);
    m_animation->start();
}

void KeepInView::release()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_heldConnections)) {
        disconnect(connection);
    }
    m_heldConnections.clear();
    m_held = nullptr;
    m_heldIsFocus = false;
}

void KeepInView::showHeldLater()
{
    if (!m_held || m_showPending) {
        return;
    }
    m_showPending = true;
    // After the layout that moved it has settled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_showPending = false;
            if (m_held) {
                show(m_held, m_heldIsFocus);
            }
        },
        Qt::QueuedConnection);
}

QList<QQuickItem *> KeepInView::stopsFrom(QQuickItem *item, bool forward) const
{
    auto *content = m_item->property("contentItem").value<QQuickItem *>();
    QList<QQuickItem *> stops;
    for (QQuickItem *at = item; stops.size() < 500;) {
        QQuickItem *next = at->nextItemInFocusChain(forward);
        if (!followsOn(at, next, content, forward) || stops.contains(next)) {
            break;
        }
        stops.append(next);
        at = next;
    }
    return stops;
}

KeyResult KeepInView::handleKey(const KeyEvent &event)
{
    const bool page = event.matches(Qt::Key_PageDown) || event.matches(Qt::Key_PageUp);
    const bool end = event.isCommand(Qt::Key_End) || event.isCommand(Qt::Key_Home);
    QQuickItem *focus = m_window ? m_window->activeFocusItem() : nullptr;
    auto *content = m_item->property("contentItem").value<QQuickItem *>();
    if ((!page && !end) || !m_followsFocus || !m_item->isVisible() || !focus || !isInside(focus, content) ||
        focus->inherits("QQuickTextEdit")) {
        return KeyResult::pass;
    }
    const bool forward = event.latinKey == Qt::Key_PageDown || event.latinKey == Qt::Key_End;
    const QList<QQuickItem *> stops = stopsFrom(focus, forward);
    if (stops.isEmpty()) {
        return KeyResult::handled;
    }
    QQuickItem *target = stops.constLast();
    if (page) {
        // The farthest stop still within a view's height of the focused one, and at least the next.
        const qreal top = focus->mapToItem(content, QPointF()).y();
        const qreal reach = m_item->height() - 2 * m_margin;
        target = stops.constFirst();
        for (QQuickItem *stop : stops) {
            const QRectF rect = stop->mapRectToItem(content, QRectF(0, 0, stop->width(), stop->height()));
            if (forward ? rect.bottom() - top > reach : top + focus->height() - rect.top() > reach) {
                break;
            }
            target = stop;
        }
    }
    target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return KeyResult::handled;
}
