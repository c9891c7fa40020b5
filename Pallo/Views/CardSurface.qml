import QtQuick
import QtQuick.Templates as T
import Pallo

// Puts its content on a raised card: the card fill with a soft two-step shadow (light appearance
// only: both shadow colours are clear in the dark one) and a one-device-pixel border inside the
// edge, drawn over the content, strong under increased contrast. Sized by the content and the
// paddings the caller gives; `radius` is the caller's (the banner 12, the confirmation card 16).
//
// Qt 6.4 has no blur for the software renderer, so each shadow is a few layered translucent
// shapes spread over its blur radius, keeping its offset and colour.
T.Control {
    id: card

    property real radius

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    // Each shadow is a stack of layers, one per unit of its blur radius and one more (radius 1:
    // two layers, radius 2: three), each grown by one more unit and sharing the colour's opacity.
    // The second shadow is cast by the fill together with the first one, so it reaches one offset
    // lower.
    background: Item {
        Rectangle {
            x: -2
            y: Theme.card.softShadowOffset - 2
            width: card.width + 4
            height: card.height + Theme.card.shadowOffset + 4
            radius: card.radius + 2
            color: card.layerColor(Theme.cardShadowSoft, Theme.card.softShadowRadius)
            visible: Theme.cardShadowSoft.a > 0
        }

        Rectangle {
            x: -1
            y: Theme.card.softShadowOffset - 1
            width: card.width + 2
            height: card.height + Theme.card.shadowOffset + 2
            radius: card.radius + 1
            color: card.layerColor(Theme.cardShadowSoft, Theme.card.softShadowRadius)
            visible: Theme.cardShadowSoft.a > 0
        }

        Rectangle {
            y: Theme.card.softShadowOffset
            width: card.width
            height: card.height + Theme.card.shadowOffset
            radius: card.radius
            color: card.layerColor(Theme.cardShadowSoft, Theme.card.softShadowRadius)
            visible: Theme.cardShadowSoft.a > 0
        }

        Rectangle {
            x: -1
            y: Theme.card.shadowOffset - 1
            width: card.width + 2
            height: card.height + 2
            radius: card.radius + 1
            color: card.layerColor(Theme.cardShadow, Theme.card.shadowRadius)
            visible: Theme.cardShadow.a > 0
        }

        Rectangle {
            y: Theme.card.shadowOffset
            width: card.width
            height: card.height
            radius: card.radius
            color: card.layerColor(Theme.cardShadow, Theme.card.shadowRadius)
            visible: Theme.cardShadow.a > 0
        }

        Rectangle {
            objectName: "cardFill"
            anchors.fill: parent
            radius: card.radius
            color: Theme.cardFill
        }
    }

    Rectangle {
        objectName: "cardBorder"
        anchors.fill: parent
        z: 1
        radius: card.radius
        color: "transparent"
        border.width: Theme.pixel(Screen.devicePixelRatio)
        border.color: Theme.cardBorderColor
    }

    function layerColor(shadow: color, blurRadius: real): color {
        return Qt.rgba(shadow.r, shadow.g, shadow.b, shadow.a / (blurRadius + 1));
    }
}
