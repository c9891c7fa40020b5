import QtQuick
import QtQuick.Templates as T
import Pallo

// Puts its content on a key-cap face: the key-cap fill with a crisp darker band inside the bottom
// edge, an accent tint when `emphasized`, and a one-pixel border inside the edge, drawn over the
// content. Sized by the content and the paddings the caller gives. Registers no keys.
T.Control {
    id: surface

    property real radius: Theme.keyBadgeMetrics.radius
    property bool emphasized: false

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: surface.radius
            color: Theme.keycapFill
        }

        // The inner shadow, offset one unit up: the edge colour shows only where the face moved
        // one unit up no longer covers it, a band along the bottom that follows the corners.
        Rectangle {
            anchors.fill: parent
            radius: surface.radius
            color: Theme.keycapEdge
        }

        Rectangle {
            width: parent.width
            height: parent.height - Theme.keyBadgeMetrics.edgeOffset
            radius: surface.radius
            color: Theme.keycapFill
        }

        Rectangle {
            anchors.fill: parent
            radius: surface.radius
            color: Theme.accentSoft
            visible: surface.emphasized
        }
    }

    Rectangle {
        objectName: "keycapSurfaceBorder"
        anchors.fill: parent
        z: 1
        radius: surface.radius
        color: "transparent"
        border.width: Theme.keyBadgeMetrics.borderWidth
        border.color: surface.emphasized ? Theme.accentBorder : Theme.keycapBorderColor
    }
}
