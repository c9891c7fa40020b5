import QtQuick
import QtQuick.Templates as T
import Pallo

// The press style of the panel's plain buttons (quiet actions, the person page's own buttons, the
// photo controls, a chip's remove button): a button that shrinks to 96 % about its centre while
// pressed, over 0.06 s, at once under reduced motion. Key-cap buttons sink instead (KeycapButton).
// Give it a contentItem and, when it has a face, a background. Clicking emits `clicked`.
T.AbstractButton {
    id: control

    focusPolicy: Qt.NoFocus
    scale: pressed ? Theme.quietAction.pressedScale : 1

    Behavior on scale {
        enabled: !Theme.reduceMotion

        NumberAnimation {
            duration: Theme.pressDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: Theme.easeOut
        }
    }
}
