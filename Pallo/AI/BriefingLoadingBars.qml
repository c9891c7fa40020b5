pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The placeholder of a briefing being written: one rounded bar per entry of `widths` (a fraction of
// the width each), breathing between two opacities; still under reduced motion.
ColumnLayout {
    id: bars

    property var widths: [1.0, 0.85, 0.6]
    property bool dim: false

    Layout.fillWidth: true
    spacing: Theme.profile.briefingSpacing
    opacity: dim ? Theme.profile.barDim : Theme.profile.barBright
    Accessible.role: Accessible.Animation

    SequentialAnimation on opacity {
        running: !Theme.reduceMotion && bars.visible
        loops: Animation.Infinite

        NumberAnimation {
            from: Theme.profile.barBright
            to: Theme.profile.barDim
            duration: Theme.profile.breathDuration
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            from: Theme.profile.barDim
            to: Theme.profile.barBright
            duration: Theme.profile.breathDuration
            easing.type: Easing.InOutQuad
        }
    }

    Repeater {
        model: bars.widths

        Item {
            id: bar

            required property real modelData

            Layout.fillWidth: true
            implicitHeight: Theme.profile.barHeight

            Rectangle {
                objectName: "loadingBar"
                width: parent.width * bar.modelData
                height: parent.height
                radius: Theme.profile.barRadius
                color: Theme.keycapFill
            }
        }
    }

    Component.onCompleted: dim = true
}
