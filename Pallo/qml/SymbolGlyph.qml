import QtQuick
import QtQuick.Shapes
import Pallo

// A symbol of the app's table (Theme.symbolPath) in a square of `size`, stroked in `color`.
// Draws nothing for an unknown name.
Item {
    id: glyph

    property string name
    property real size: Theme.keycap.symbolSize * Theme.fontScale
    property color color: Theme.textPrimary

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        width: Theme.symbolBox
        height: Theme.symbolBox
        scale: glyph.size / Theme.symbolBox
        transformOrigin: Item.TopLeft
        visible: glyph.name !== "" && path.path !== ""

        ShapePath {
            strokeColor: glyph.color
            strokeWidth: Theme.symbolStroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin

            PathSvg {
                id: path

                path: Theme.symbolPath(glyph.name)
            }
        }
    }
}
