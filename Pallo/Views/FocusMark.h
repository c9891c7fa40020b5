#pragma once

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

class QQuickItem;

// Whether a control marks its keyboard focus, read in QML as `FocusMark.shown` on the control:
// true while the item has the active focus and the last focus the user gave it came from the
// keyboard (Tab, Shift+Tab, a shortcut) rather than from a click.
//
// Unlike the templates' `visualFocus`, which takes the reason of the last focus change, the mark
// stays when the focus comes back with the window (a file dialog or another window was in front)
// or is moved by code: only a click on the item, or a focus change that a click made, takes it
// away. Main thread; lives as long as its item.
class FocusMark : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read as the attached FocusMark.shown")
    QML_ATTACHED(FocusMark)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit FocusMark(QObject *item);

    bool shown() const;

    static FocusMark *qmlAttachedProperties(QObject *object) { return new FocusMark(object); }

Q_SIGNALS:
    void shownChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setByKeyboard(bool byKeyboard);

    QPointer<QQuickItem> m_item;
    bool m_byKeyboard = false;
};
