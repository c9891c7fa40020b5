#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

class QQuickItem;

// What a screen reader is told about an item beyond Qt Quick's own `Accessible`, set in QML as
// attached properties (`AccessibleTraits.role: Accessible.RadioButton`, `AccessibleTraits.checked:
// isOn`). Qt Quick 6.4 gives every control (a button, a combo box) the role of its C++ type and
// resets its checked state when a screen reader connects, whatever `Accessible.role` and
// `Accessible.checked` say; and it never reports a disabled item as disabled. The accessible
// interface Pallo installs for its items (`installAccessibleTraits`) reports:
// - `role`, when set, instead of the type's (a key-cap chip that is a radio button, a tab);
// - `checkable` and `checked`, and `selected`, when set, announcing their changes;
// - `focused`, when set, as the keyboard focus, announced as it becomes true: an item that stands
//   for the focus while another holds it (the highlighted entry of an open drop-down);
// - every item that is not enabled as disabled ("Save, dimmed"), and so an item that is `unavailable`:
//   drawn dimmed because it lacks what it needs, it still takes clicks and keys (and says what is
//   missing), but a screen reader must not speak it as usable ("Call, grayed");
// - `valueText`, when set, as the item's text: what a screen reader reads as the value of an item
//   without a text of its own (a combo box's current choice: "Appearance, combo box, System");
// - with `hidesContent`, nothing of what the item holds, and the item as not showing: a screen
//   under an overlay that has the keyboard (the actions palette, a question) is dimmed on screen and
//   left out of the tree, so a screen reader reads only the overlay;
// - with `announcesValue`, every change of the item's `value` property (a spin button's number),
//   which Qt Quick reads for the accessible value but announces only for its own controls.
// Main thread; lives as long as its item.
class AccessibleTraits : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Set as attached AccessibleTraits properties")
    QML_ATTACHED(AccessibleTraits)
    Q_PROPERTY(int role READ role WRITE setRole NOTIFY changed)
    Q_PROPERTY(bool checkable READ checkable WRITE setCheckable NOTIFY changed)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY changed)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(bool unavailable READ unavailable WRITE setUnavailable NOTIFY changed)
    Q_PROPERTY(bool hidesContent READ hidesContent WRITE setHidesContent NOTIFY changed)
    Q_PROPERTY(bool announcesValue READ announcesValue WRITE setAnnouncesValue NOTIFY changed)
    Q_PROPERTY(QString valueText READ valueText WRITE setValueText NOTIFY changed)

public:
    explicit AccessibleTraits(QObject *item);

    int role() const { return m_role; }
    void setRole(int role);
    bool checkable() const { return m_checkable; }
    void setCheckable(bool checkable);
    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool focused() const { return m_focused; }
    void setFocused(bool focused);
    bool unavailable() const { return m_unavailable; }
    void setUnavailable(bool unavailable);
    bool hidesContent() const { return m_hidesContent; }
    void setHidesContent(bool hides);
    bool announcesValue() const { return m_announcesValue; }
    void setAnnouncesValue(bool announces);
    QString valueText() const { return m_valueText; }
    void setValueText(const QString &text);

    static AccessibleTraits *qmlAttachedProperties(QObject *object) { return new AccessibleTraits(object); }
    // The traits set on `item`; null when none are.
    static AccessibleTraits *of(const QObject *item);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void announceValue();
    void announceEnabled();

private:
    void announceState(QAccessible::State changed);

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_valueConnection;
    int m_role = QAccessible::NoRole;
    bool m_checkable = false;
    bool m_checked = false;
    bool m_selected = false;
    bool m_focused = false;
    bool m_unavailable = false;
    bool m_hidesContent = false;
    bool m_announcesValue = false;
    QString m_valueText;
};

// Installs the accessible interface of Pallo's items described above, ahead of Qt Quick's own (and
// the application's, described by what it is rather than by the program's path). Once
// per process, before the first window; later calls do nothing.
void installAccessibleTraits();

// Makes every accessible item's keyboard focus known to assistive technology before the item
// handles its focus-in event, and keeps back what kept Orca from reading it (caret moves of text
// fields without the keyboard, names set while a screen is made, the focus announced for an item
// that does not have it; see AccessibleTraits.cpp). Once per process, with the application.
void installFocusFirst();
