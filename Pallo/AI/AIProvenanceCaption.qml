import QtQuick
import QtQuick.Layouts
import Pallo

// Where a piece of AI output was produced: "Sent to <provider>" with a cloud, or "On this
// computer" with a computer. One accessible element.
RowLayout {
    id: caption

    property bool leftDevice: false
    property string providerName

    readonly property string text: leftDevice ? qsTr("Sent to %1").arg(providerName) : qsTr("On this computer")

    spacing: Theme.profile.badgeSpacing
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    SymbolGlyph {
        name: caption.leftDevice ? "icloud.and.arrow.up" : "desktopcomputer"
        size: Theme.profile.smallSymbol * Theme.fontScale
        color: Theme.textTertiary
    }

    Text {
        objectName: "provenanceText"
        text: caption.text
        textFormat: Text.PlainText
        font: Theme.footnote
        color: Theme.textTertiary
        Accessible.ignored: true
    }
}
