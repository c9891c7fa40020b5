/*
 * Remembers how an item last got its focus by filtering its events, and combines that with whether
 * it has the active focus now to tell QML when to draw the mark.
 */
#include "Pallo/Views/FocusMark.h"

#include <QFocusEvent>
#include <QQuickItem>

FocusMark::FocusMark(QObject *item)
    : QObject(item)
    , m_item(qobject_cast<QQuickItem *>(item))
{
    if (!m_item)
        return;
    m_item->installEventFilter(this);
    connect(m_item, &QQuickItem::activeFocusChanged, this, &FocusMark::shownChanged);
}

bool FocusMark::shown() const { return m_item && m_item->hasActiveFocus() && m_byKeyboard; }

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_item) {
        switch (event->type()) {
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                setByKeyboard(true);
                break;
            case Qt::MouseFocusReason:
                setByKeyboard(false);
                break;
            default: // the window coming back, a popup closing, code: as it was
                break;
            }
            break;
        // A press on an item that already has the focus brings no FocusIn, so the press itself
        // must clear the flag.
        case QEvent::MouseButtonPress:
            setByKeyboard(false);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FocusMark::setByKeyboard(bool byKeyboard)
{
    if (m_byKeyboard == byKeyboard)
        return;
    // The flag can change while the item lacks the focus; shown() is then false both times and no
    // signal goes out.
    const bool was = shown();
    m_byKeyboard = byKeyboard;
    if (shown() != was)
        Q_EMIT shownChanged();
}
