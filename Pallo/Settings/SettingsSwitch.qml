import QtQuick
import QtQuick.Templates as T
import Pallo

// The on/off switch of the settings panes, in the app's tokens: the accent track when on. It is on
// the Tab chain; Space, Enter and Return flip it, and a ring outside the track shows when the
// keyboard is on it.
T.Switch {
    id: control

    // Marks the controls a SettingsRow's label names.
    readonly property bool isSettingsControl: true

    implicitWidth: Theme.settings.controlHeight * 1.75
    implicitHeight: Theme.settings.controlHeight * 0.8
    opacity: enabled ? 1 : Theme.keycap.disabledOpacity
    Accessible.role: Accessible.CheckBox
    Accessible.checked: checked
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: control.flipFromKeyboard()
    Keys.onEnterPressed: control.flipFromKeyboard()

    // As a click does: the panes listen to `toggled`.
    function flipFromKeyboard() {
        control.toggle();
        control.toggled();
    }

    indicator: Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.keycapFill
        border.color: control.checked ? Theme.accent : Theme.keycapBorderColor
        border.width: Theme.pixel(Screen.devicePixelRatio)

        Rectangle {
            readonly property real inset: Theme.keycap.borderWidth * 2

            width: parent.height - 2 * inset
            height: width
            radius: width / 2
            y: inset
            x: control.checked ? parent.width - width - inset : inset
            color: control.checked ? Theme.cardFill : Theme.textSecondary

            Behavior on x {
                enabled: !Theme.reduceMotion
                NumberAnimation {
                    duration: Theme.pressDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeOut
                }
            }
        }

        Rectangle {
            objectName: "switchFocusRing"
            visible: control.FocusMark.shown
            anchors.fill: parent
            anchors.margins: -Theme.keycap.focusOutset
            radius: height / 2
            color: "transparent"
            border.width: Theme.keycap.focusRingWidth
            border.color: Theme.focusRingColor
        }
    }
}
