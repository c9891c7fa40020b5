import QtQuick
import QtQuick.Shapes
import Pallo

// The mark of a saved link's kind in the 24-point glyph frame: the brand marks of Instagram,
// LinkedIn and X drawn as paths in the text colour (18 points), a link symbol of the same size and
// colour for other links.
// Hidden from accessibility.
Item {
    id: glyph

    // "instagram", "linkedin", "x" or "custom".
    required property string kind

    readonly property real mark: Theme.profile.brandSize
    readonly property real stroke: mark / 12

    implicitWidth: Theme.row.glyphFrame
    implicitHeight: Theme.row.glyphFrame
    Accessible.ignored: true

    IconGlyph {
        anchors.fill: parent
        visible: glyph.kind !== "instagram" && glyph.kind !== "linkedin" && glyph.kind !== "x"
        systemName: "link"
        // As large and as dark as the brand marks beside it: smaller, the chain reads as a smudge.
        size: glyph.mark
        tint: Theme.textPrimary
    }

    // Instagram: a rounded square, a lens and a dot.
    Item {
        objectName: "instagramMark"
        anchors.centerIn: parent
        width: glyph.mark
        height: glyph.mark
        visible: glyph.kind === "instagram"

        Rectangle {
            anchors.fill: parent
            anchors.margins: glyph.stroke / 2
            radius: glyph.mark * 0.28
            color: "transparent"
            border.width: glyph.stroke * 1.2
            border.color: Theme.textPrimary
        }
        Rectangle {
            anchors.centerIn: parent
            width: glyph.mark * 0.44
            height: width
            radius: width / 2
            color: "transparent"
            border.width: glyph.stroke * 1.2
            border.color: Theme.textPrimary
        }
        Rectangle {
            x: glyph.mark * 0.70
            y: glyph.mark * 0.18
            width: glyph.mark * 0.11
            height: width
            radius: width / 2
            color: Theme.textPrimary
        }
    }

    // LinkedIn: "in" cut out of a filled rounded square.
    Item {
        objectName: "linkedinMark"
        anchors.centerIn: parent
        width: glyph.mark
        height: glyph.mark
        visible: glyph.kind === "linkedin"

        Rectangle {
            anchors.fill: parent
            radius: glyph.mark * 0.16
            color: Theme.textPrimary
        }
        // The "i": stem and dot.
        Rectangle {
            x: glyph.mark * 0.2
            y: glyph.mark * 0.4
            width: glyph.mark * 0.13
            height: glyph.mark * 0.42
            color: Theme.surface
        }
        Rectangle {
            x: glyph.mark * 0.185
            y: glyph.mark * 0.18
            width: glyph.mark * 0.16
            height: width
            radius: width / 2
            color: Theme.surface
        }
        Shape {
            anchors.fill: parent

            ShapePath {
                fillColor: "transparent"
                strokeColor: Theme.surface
                strokeWidth: glyph.mark * 0.13
                capStyle: ShapePath.FlatCap
                // The "n": a stem and an arch.
                startX: glyph.mark * 0.46; startY: glyph.mark * 0.82
                PathLine { x: glyph.mark * 0.46; y: glyph.mark * 0.4 }
                PathMove { x: glyph.mark * 0.46; y: glyph.mark * 0.56 }
                PathCubic {
                    x: glyph.mark * 0.8; y: glyph.mark * 0.6
                    control1X: glyph.mark * 0.5; control1Y: glyph.mark * 0.38
                    control2X: glyph.mark * 0.8; control2Y: glyph.mark * 0.36
                }
                PathLine { x: glyph.mark * 0.8; y: glyph.mark * 0.82 }
            }
        }
    }

    // X: a bold stroke crossed by a thin one.
    Shape {
        objectName: "xMark"
        anchors.centerIn: parent
        width: glyph.mark
        height: glyph.mark
        visible: glyph.kind === "x"

        ShapePath {
            fillColor: "transparent"
            strokeColor: Theme.textPrimary
            strokeWidth: glyph.mark * 0.17
            capStyle: ShapePath.FlatCap
            startX: glyph.mark * 0.12; startY: glyph.mark * 0.1
            PathLine { x: glyph.mark * 0.88; y: glyph.mark * 0.9 }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: Theme.textPrimary
            strokeWidth: glyph.mark * 0.07
            capStyle: ShapePath.FlatCap
            startX: glyph.mark * 0.86; startY: glyph.mark * 0.1
            PathLine { x: glyph.mark * 0.14; y: glyph.mark * 0.9 }
        }
    }
}
