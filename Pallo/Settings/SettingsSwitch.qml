import QtQuick
import QtQuick.Templates as T
import Pallo

// The on/off switch of the settings panes, in the app's tokens: the accent track when on.
T.Switch {
    id: control

    // Marks the controls a SettingsRow's label names.
    readonly property bool isSettingsControl: true

    implicitWidth: Theme.settings.controlHeight * 1.75
    implicitHeight: Theme.settings.controlHeight * 0.8
    opacity: enabled ? 1 : Theme.keycap.disabledOpacity
    Accessible.role: Accessible.CheckBox
    Accessible.checked: checked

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
    }
}
