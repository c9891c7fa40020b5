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
// - every item that is not enabled as disabled ("Save, dimmed");
// - `valueText`, when set, as the item's text: what a screen reader reads as the value of an item
//   without a text of its own (a combo box's current choice: "Appearance, combo box, System");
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
    bool m_announcesValue = false;
    QString m_valueText;
};

// Installs the accessible interface of Pallo's items described above, ahead of Qt Quick's own. Once
// per process, before the first window; later calls do nothing.
void installAccessibleTraits();

// Makes every accessible item's keyboard focus known to assistive technology before the item
// handles its focus-in event (see AccessibleTraits.cpp). Once per process, with the application.
void installFocusFirst();
