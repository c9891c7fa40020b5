import QtQuick
import Pallo

// The actions palette's place in the overlay layer: its host (the palette's model and keys) and,
// until the palette's own view exists, a card naming it.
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

    CardSurface {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.panel.confirmPadding
        radius: Theme.card.confirmRadius
        width: Theme.panel.confirmWidth
        padding: Theme.panel.confirmPadding

        contentItem: Text {
            text: qsTr("Actions")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.textPrimary
        }
    }
}
