import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// A labelled one-line text field of a form: the label, the field on a plain line and an underline
// that turns to the focus colour while the field has the focus. `text` shows the model's value;
// every edit is reported through `edited` for the model to take.
ColumnLayout {
    id: field

    property string label
    // False where a section heading right above already says the label: the field keeps it as its
    // accessible name only.
    property bool showsLabel: true
    property string text
    property string placeholder
    // Why the field's content was refused, shown under it by the form; empty for none. The field
    // is described by it while it is set.
    property string error
    property bool autofocus: false
    property bool isSecure: false
    readonly property bool isFocused: input.activeFocus

    signal edited(string text)

    spacing: Theme.form.labelSpacing
    Layout.fillWidth: true
    Layout.preferredWidth: 1
    // Shown whole (label, text and line) whichever way the keyboard came to it.
    KeepInView.unit: true

    function focusField() {
        input.forceActiveFocus();
    }

    FormCaption {
        visible: field.showsLabel
        text: field.label
    }

    TextField {
        id: input

        objectName: "formFieldInput"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.form.fieldHeight
        padding: 0
        font: Theme.body
        color: Theme.textPrimary
        placeholderText: field.placeholder
        placeholderTextColor: Theme.textTertiary
        selectionColor: Theme.selectionFill
        selectedTextColor: Theme.textPrimary
        echoMode: field.isSecure ? TextInput.Password : TextInput.Normal
        background: null
        text: field.text
        onTextEdited: field.edited(text)
        Accessible.name: field.label
        // Its error, else while empty the example its placeholder shows: a hint, never the
        // field's content.
        Accessible.description: field.error !== "" ? field.error : (text === "" ? field.placeholder : "")
    }

    Rectangle {
        objectName: "formFieldUnderline"
        Layout.fillWidth: true
        Layout.preferredHeight: field.isFocused ? Theme.form.focusLineWidth : Theme.pixel(Screen.devicePixelRatio)
        color: field.isFocused ? Theme.focusRingColor : Theme.hairlineColor

        // While focused the line is as thick as a focus ring, grown upwards so nothing below moves.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Theme.keycap.focusRingWidth
            visible: field.isFocused
            color: parent.color
        }

        Behavior on color {
            enabled: !Theme.reduceMotion

            ColorAnimation {
                duration: Theme.form.focusDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }
    }

    Component.onCompleted: if (autofocus)
        input.forceActiveFocus()
}
