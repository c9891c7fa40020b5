import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// One number of the date field on an underline: digits only, shown with leading zeros.
ColumnLayout {
    id: part

    property int value
    property int digits: 2
    property string placeholder
    property string accessibleName

    signal edited

    readonly property string text: input.text

    spacing: 0
    Layout.fillWidth: false
    Layout.preferredWidth: digits > 2 ? Theme.form.dateYearWidth : Theme.form.datePartWidth

    function shown() {
        return String(part.value).padStart(part.digits, "0");
    }

    TextField {
        id: input

        Layout.fillWidth: true
        Layout.preferredHeight: Theme.form.fieldHeight
        padding: 0
        horizontalAlignment: TextInput.AlignHCenter
        font: Theme.body
        color: Theme.textPrimary
        placeholderText: part.placeholder
        placeholderTextColor: Theme.textTertiary
        selectionColor: Theme.selectionFill
        selectedTextColor: Theme.textPrimary
        background: null
        maximumLength: part.digits
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator {
            regularExpression: /[0-9]*/
        }
        text: part.shown()
        onTextEdited: part.edited()
        onEditingFinished: text = Qt.binding(part.shown)
        Accessible.name: part.accessibleName
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: input.activeFocus ? Theme.form.focusLineWidth : Theme.pixel(Screen.devicePixelRatio)
        color: input.activeFocus ? Theme.focusRing : Theme.hairlineColor
    }
}
