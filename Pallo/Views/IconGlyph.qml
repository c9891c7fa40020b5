import QtQuick
import Pallo

// A symbol in a fixed 24 × 24 frame, the leading glyph of rows and headers: the frame keeps its
// size whatever `size` the symbol is drawn at. Symbolic icons come in one weight: `weight` is
// taken for the callers' sake and has no effect. Hidden from accessibility.
Item {
    id: glyph

    required property string systemName
    property real size: Theme.keycap.symbolSize
    property color tint: Theme.textSecondary
    property int weight: Font.Normal

    implicitWidth: Theme.row.glyphFrame
    implicitHeight: Theme.row.glyphFrame
    Accessible.ignored: true

    SymbolGlyph {
        anchors.centerIn: parent
        name: glyph.systemName
        size: glyph.size * Theme.fontScale
        color: glyph.tint
    }
}
