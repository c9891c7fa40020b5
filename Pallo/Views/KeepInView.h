#pragma once

#include "Pallo/Navigation/KeyTarget.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class QPropertyAnimation;
class QQuickItem;
class QQuickWindow;

// Keeps what the keyboard is on wholly in view inside a scrolling view: the attached `KeepInView`.
//
// On a Flickable (a ListView too), `KeepInView.followsFocus: true` makes the view scroll, by the
// least movement, whenever the window's keyboard focus moves to an item inside it, so that the item
// with `margin` around it (its focus ring) lies wholly in the view; the first and the last stop
// inside it also bring what lies before or after them up to the content's edge, where that fits (a
// heading above, a note below). An item inside a nested scroller (a text area's own) stands for
// that scroller. `duration` eases the scroll (never under
// reduced motion).
//
// On an item inside such a view:
// - `KeepInView.unit: true` keeps the whole item in view while the keyboard is on anything in it,
//   where it fits (a date field with its caption and the message under it);
// - `KeepInView.selected: true` shows the item as the keyboard's while it stays true: a row that is
//   highlighted without having the focus, when it becomes highlighted and when it is made already
//   highlighted (a screen coming back with the selection it restores); like the first and the last
//   stop, the first and the last of the rows bound so bring what lies before or after them;
// - `KeepInView.reveal(item)` shows `item` (the item this is attached to when null) at once.
//
// On an item floating over the lower part of such views (the banner), `KeepInView.covers: true`:
// while it is shown (visible, enabled and not transparent), what the views of its window keep in
// view is kept above it, and the item held in them is shown again as it comes and moves.
//
// The item last shown is held: when the view's content changes its height or the item its place or
// height (a message appearing under a field, a new row laid out, the page laid out again), it is
// shown again, until the keyboard moves on or the user scrolls the view.
//
// A following view is also the target of its screen's paging keys (a KeyHandler's): Page Down and
// Page Up move the keyboard about a view's height along the Tab chain inside it, Ctrl+Home and
// Ctrl+End to its first and last stop; a multi-line text area keeps them for its text.
class KeepInView : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("KeepInView is only available as attached properties.")
    QML_ATTACHED(KeepInView)
    Q_PROPERTY(bool followsFocus READ followsFocus WRITE setFollowsFocus NOTIFY followsFocusChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool unit READ unit WRITE setUnit NOTIFY unitChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool covers READ covers WRITE setCovers NOTIFY coversChanged)

public:
    explicit KeepInView(QObject *parent);
    ~KeepInView() override;

    static KeepInView *qmlAttachedProperties(QObject *object);

    // The scroll offset that brings the item spanning [itemTop, itemTop + itemHeight] of the
    // content into a view of `viewHeight` now scrolled to `offset`, with the smallest movement: the
    // offset unchanged when the item is wholly in view; its top at the view's top when it lies
    // above or is taller than the view; its bottom at the view's bottom when it lies below. Kept
    // within [0, contentHeight − viewHeight].
    static qreal revealOffset(qreal offset, qreal viewHeight, qreal itemTop, qreal itemHeight, qreal contentHeight);

    bool followsFocus() const { return m_followsFocus; }
    void setFollowsFocus(bool follows);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    int duration() const { return m_duration; }
    void setDuration(int duration);
    bool unit() const { return m_unit; }
    void setUnit(bool unit);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool covers() const { return m_covers; }
    void setCovers(bool covers);
    // Whether `selected` is set on this item: it is one of the rows a highlight moves along.
    bool marksSelection() const { return m_marksSelection; }

    // Shows `item` (this one's item when null) in the nearest view around it that follows the
    // focus, and holds it there; nothing when no such view holds it.
    Q_INVOKABLE void reveal(QQuickItem *item = nullptr);

    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void followsFocusChanged();
    void marginChanged();
    void durationChanged();
    void unitChanged();
    void selectedChanged();
    void coversChanged();

private:
    // The view following the focus nearest around `item`, or null.
    static KeepInView *followerAround(QQuickItem *item);
    void watchWindow();
    void focusMoved();
    // Scrolls so `item` shows and holds it; false when it is not inside this view.
    bool show(QQuickItem *item, bool isFocus);
    // Scrolls so `item`, inside this view, shows.
    void place(QQuickItem *item);
    // The height of this view left clear of the covering items shown over its lower part.
    qreal clearHeight() const;
    // Shows the held items of every following view in the window of this covering item again.
    void coverMoved();
    void scrollTo(qreal offset);
    // The stops of the Tab chain inside this view from the focused `item` on (forward or back), in
    // that order, up to where the chain leaves the view or turns back.
    QList<QQuickItem *> stopsFrom(QQuickItem *item, bool forward) const;

private Q_SLOTS:
    // Lets go of the item held in view.
    void release();
    // Shows the held item again, once the layout that moved it has settled.
    void showHeldLater();

private:

    QQuickItem *const m_item;
    bool m_followsFocus = false;
    qreal m_margin;
    int m_duration = 0;
    bool m_unit = false;
    bool m_selected = false;
    bool m_marksSelection = false;
    bool m_covers = false;

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    QPointer<QQuickItem> m_held;
    bool m_heldIsFocus = false;
    QList<QMetaObject::Connection> m_heldConnections;
    bool m_showPending = false;
    bool m_settlePending = false;
    std::unique_ptr<QPropertyAnimation> m_animation;
};
