import QtQuick
import Pallo

// One number of the date field on an underline. What it shows and what its keys do are its
// field's editor's: typing replaces the part while it is drawn selected, Backspace empties it, Up
// and Down step it. An empty part shows its placeholder ("DD"). To a screen reader it is a spin
// button named by its part ("Day") whose value is the number shown, announced as the keys change
// it; an empty part says its placeholder as its description.
Item {
    id: part

    required property FormDateEditor editor
    // The part of the date it is (FormDateEditor.Day, …).
    required property int which
    property int digits: 2
    property string placeholder
    property string accessibleName

    readonly property string text: editor.texts[which]
    readonly property bool isTyping: activeFocus && editor.activePart === which
    readonly property bool hasError: editor.errorPart === which
    // The accessible value and its range (read by Qt Quick's accessibility by these names).
    readonly property int value: text !== "" ? Number(text) : 0
    readonly property int minimumValue: which === FormDateEditor.Hour || which === FormDateEditor.Minute ? 0 : 1
    readonly property int maximumValue: [31, 12, 9999, 23, 59][which]
    readonly property int stepSize: 1

    implicitWidth: digits > 2 ? Theme.form.dateYearWidth : Theme.form.datePartWidth
    implicitHeight: Theme.form.fieldHeight + Theme.form.focusLineWidth
    activeFocusOnTab: true
    Accessible.role: Accessible.SpinBox
    Accessible.name: accessibleName
    // Why the date was refused while this part is at fault, else while empty its example.
    Accessible.description: hasError && editor.error !== "" ? editor.error : (text !== "" ? "" : placeholder)
    Accessible.focusable: true
    AccessibleTraits.announcesValue: true

    Keys.onPressed: event => {
        event.accepted = part.editor.press(part.which, event.key, event.modifiers, event.text);
    }
    onActiveFocusChanged: activeFocus ? editor.enter(which) : editor.leave(which)

    // The selection: the next digit replaces what it covers.
    Rectangle {
        anchors.fill: shown
        visible: part.isTyping && part.editor.replacing && part.text !== ""
        color: Theme.selectionFill
    }

    Text {
        id: shown

        objectName: "datePartText"
        anchors.horizontalCenter: parent.horizontalCenter
        height: Theme.form.fieldHeight
        verticalAlignment: Text.AlignVCenter
        text: part.text !== "" ? part.text : part.placeholder
        textFormat: Text.PlainText
        font: Theme.body
        color: part.text !== "" ? Theme.textPrimary : Theme.textTertiary
    }

    // The caret while digits are being typed into the part.
    Rectangle {
        visible: part.isTyping && !part.editor.replacing
        x: shown.x + shown.contentWidth
        y: shown.y + (shown.height - shown.contentHeight) / 2
        width: Theme.form.focusLineWidth
        height: shown.contentHeight
        color: Theme.textPrimary
    }

    // The underline: as thick as a focus ring while the keyboard is on the part, so that the part
    // being typed into is found at a glance; in the error colour while the part is wrong.
    Rectangle {
        objectName: "datePartUnderline"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: part.activeFocus ? Theme.keycap.focusRingWidth : part.hasError ? Theme.form.focusLineWidth : Theme.pixel(Screen.devicePixelRatio)
        color: part.hasError ? Theme.danger : part.activeFocus ? Theme.focusRingColor : Theme.hairlineColor
    }

    MouseArea {
        anchors.fill: parent
        onClicked: part.forceActiveFocus(Qt.MouseFocusReason)
    }
}
