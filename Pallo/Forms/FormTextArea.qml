import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// A labelled multi-line text area of a form inside a rounded border that turns to the focus
// colour while it has the focus. It grows with its text from `minHeight` up to 180, then scrolls.
// Tab and Shift+Tab leave it for the next or the previous field.
ColumnLayout {
    id: area

    property string label
    // False where a section heading right above already says the label: the field keeps it as its
    // accessible name only.
    property bool showsLabel: true
    property string text
    property string placeholder
    // Why the text was refused, shown near it by the form; empty for none. The text is described
    // by it while it is set.
    property string error
    property real minHeight: Theme.form.shortAreaHeight
    property bool autofocus: false
    readonly property bool isFocused: editor.activeFocus

    signal edited(string text)

    spacing: Theme.form.labelSpacing
    Layout.fillWidth: true
    // Shown whole (label, text and line) whichever way the keyboard came to it.
    KeepInView.unit: true

    FormCaption {
        visible: area.showsLabel
        text: area.label
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(Theme.form.areaMaxHeight, Math.max(area.minHeight, editor.contentHeight + editor.topPadding + editor.bottomPadding))

        Flickable {
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            TextArea.flickable: TextArea {
                id: editor

                objectName: "formTextAreaInput"
                // No wrapping before the area has its width: text wrapped at every character would size it.
                wrapMode: width > 0 ? TextEdit.Wrap : TextEdit.NoWrap
                leftPadding: Theme.form.areaInsetX + Theme.form.areaInsetY
                rightPadding: Theme.form.areaInsetX + Theme.form.areaInsetY
                topPadding: Theme.form.areaInsetY
                bottomPadding: Theme.form.areaInsetY
                font: Theme.body
                color: Theme.textPrimary
                placeholderText: area.placeholder
                placeholderTextColor: Theme.textTertiary
                selectionColor: Theme.selectionFill
                selectedTextColor: Theme.textPrimary
                background: null
                text: area.text
                onTextChanged: if (text !== area.text)
                    area.edited(text)
                Accessible.name: area.label
                // Its error, else while empty the example its placeholder shows: a hint, never the
                // content.
                Accessible.description: area.error !== "" ? area.error : (text === "" ? area.placeholder : "")
                // Tab and Shift+Tab move between the form's fields, as in every field; the text
                // takes no tab characters.
                Keys.onTabPressed: event => editor.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: event => editor.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            }
        }

        Rectangle {
            objectName: "formTextAreaBorder"
            anchors.fill: parent
            radius: Theme.form.areaRadius
            color: "transparent"
            border.width: area.isFocused ? Theme.form.focusLineWidth : Theme.pixel(Screen.devicePixelRatio)
            border.color: area.isFocused ? Theme.focusRingColor : Theme.hairlineColor

            Behavior on border.color {
                enabled: !Theme.reduceMotion

                ColorAnimation {
                    duration: Theme.form.focusDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeOut
                }
            }
        }
    }

    // A text it opens with is added to, not typed in front of: the cursor goes after it.
    Component.onCompleted: if (autofocus) {
        editor.cursorPosition = editor.length;
        editor.forceActiveFocus();
    }
}
