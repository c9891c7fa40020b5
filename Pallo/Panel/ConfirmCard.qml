import QtQuick
import Pallo

// A question before something that cannot be taken back: title, message, and the key caps Cancel
// (Escape) and the confirming action (Enter), in the danger colour when destructive. While shown it
// takes every key of the panel (ConfirmCardModel). For assistive technology it is a dialog named by
// its question, described by its message; the keyboard focus is on the button Enter presses, so a
// screen reader says what Enter will do. It starts on the confirming button; Tab and the arrows
// move it to Cancel and back (ConfirmCardModel), and the selection mark goes with it.
CardSurface {
    id: card

    // The card's keys and clicks, made by the environment for its request.
    required property ConfirmCardModel model
    required property KeyEventRouter keys
    required property string title
    required property string message
    required property string confirmTitle
    property bool destructive: false

    objectName: "confirmCard"
    radius: Theme.card.confirmRadius
    width: Theme.panel.confirmWidth
    padding: Theme.panel.confirmPadding

    Accessible.role: Accessible.Dialog
    AccessibleTraits.role: Accessible.Dialog
    Accessible.name: title
    Accessible.description: message

    KeyHandler {
        router: card.keys
        priority: KeyHandler.OverlayPriority
        target: card.model
    }

    contentItem: Column {
        spacing: Theme.panel.confirmSpacing

        Text {
            objectName: "confirmTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.headline
            color: Theme.textPrimary
        }

        Text {
            objectName: "confirmMessage"
            width: parent.width
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.textSecondary
        }

        // The key caps at the trailing edge, Cancel before the confirming action.
        Row {
            width: parent.width
            topPadding: Theme.panel.confirmKeysTop
            spacing: Theme.panel.confirmKeysSpacing
            layoutDirection: Qt.RightToLeft

            KeycapButton {
                objectName: "confirmKey"
                title: card.confirmTitle
                shortcut: card.model.keyCap("activate")
                isSelected: chosen
                isDestructive: card.destructive
                Accessible.description: card.model.keyCap("activate")
                onClicked: card.model.confirm()

                // The keyboard is on the button Enter presses (an id here would make the card's
                // content item immediate).
                readonly property bool chosen: !card.model.isOnCancel

                onChosenChanged: if (chosen)
                    forceActiveFocus(Qt.TabFocusReason)
                Component.onCompleted: forceActiveFocus()
            }

            KeycapButton {
                objectName: "cancelKey"
                title: qsTr("Cancel")
                shortcut: card.model.keyCap("dismiss")
                isSelected: chosen
                Accessible.description: card.model.keyCap("dismiss")
                onClicked: card.model.cancel()

                readonly property bool chosen: card.model.isOnCancel

                onChosenChanged: if (chosen)
                    forceActiveFocus(Qt.TabFocusReason)
            }
        }
    }

}
