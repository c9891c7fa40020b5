import QtQuick
import QtQuick.Layouts
import Pallo

// A labelled row of a settings section: the label at the leading edge, the control at the trailing one.
// The label names the settings control it holds (a switch, a drop-down, a text field): the control
// carries the label as its accessible name, the label itself is not read twice, and clicking the
// label works the control (a switch flips, a drop-down or a field takes the focus).
RowLayout {
    id: row

    property string label
    default property alias control: slot.data
    // The settings control the label names; null when the row holds none (a value, a button).
    readonly property Item labelled: {
        for (let i = 0; i < slot.children.length; ++i) {
            if (slot.children[i].isSettingsControl === true)
                return slot.children[i];
        }
        return null;
    }

    Layout.fillWidth: true
    spacing: Theme.settings.rowSpacing

    // Also once everything is built: the control's own default name must not win.
    function nameControl() {
        if (labelled)
            labelled.Accessible.name = Qt.binding(() => row.label);
    }

    onLabelledChanged: nameControl()
    Component.onCompleted: nameControl()

    Text {
        objectName: "settingsRowLabel"
        Layout.fillWidth: true
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.body
        color: Theme.textPrimary
        Accessible.name: text
        Accessible.ignored: row.labelled !== null

        TapHandler {
            enabled: row.labelled !== null && row.labelled.enabled
            onTapped: {
                const control = row.labelled;
                control.forceActiveFocus(Qt.MouseFocusReason);
                if (control.checkable) {
                    control.toggle();
                    control.toggled();
                }
            }
        }
    }

    Item {
        id: slot

        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
