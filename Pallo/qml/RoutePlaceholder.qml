import QtQuick
import Pallo

// The screen of a route whose own screen is still to come: the route's name, centred.
Item {
    id: placeholder

    required property var route

    objectName: "routePlaceholder"

    Text {
        anchors.centerIn: parent
        text: Screens.nameOf(placeholder.route.kind)
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.textSecondary
    }
}
