import QtQuick
import Pallo

// A symbol of the app's table (the desktop's symbolic icon theme, Adwaita as fallback) in a square
// of `size`, in `color`. Draws nothing for an unknown name.
Item {
    id: glyph

    property string name
    property real size: Theme.keycap.symbolSize * Theme.fontScale
    property color color: Theme.textPrimary

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    SymbolIcon {
        objectName: "symbolIcon"
        anchors.fill: parent
        visible: glyph.name !== ""
        name: glyph.name
        color: glyph.color
    }
}
