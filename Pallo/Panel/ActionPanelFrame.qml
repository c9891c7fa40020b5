import QtQuick
import Pallo

// The actions palette's place in the overlay layer: its host (the palette's model and keys) and
// the palette's view along the bottom edge.
Item {
    id: frame

    required property AppEnvironment env

    objectName: "actionPanelFrame"

    ActionPanelHost {
        id: host

        env: frame.env
    }

    KeyHandler {
        router: frame.env.keys
        priority: 100
        target: host
    }

    ActionPanel {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        model: host.model as ActionPanelViewModel
        overlayHeight: frame.height
    }
}
