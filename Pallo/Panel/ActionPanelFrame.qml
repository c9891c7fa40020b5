import QtQuick
import Pallo

// The actions palette's place in the overlay layer: its host (the palette's model and keys, made
// by the environment) and the palette's view along the bottom edge.
Item {
    id: frame

    required property ActionPanelHost host
    required property KeyEventRouter keys

    objectName: "actionPanelFrame"

    KeyHandler {
        router: frame.keys
        priority: KeyHandler.OverlayPriority
        target: frame.host
    }

    ActionPanel {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        model: frame.host.model as ActionPanelViewModel
        overlayHeight: frame.height
    }
}
