import QtQuick
import Pallo

// The title above a section of a list, with room above it unless it heads the list, and an optional
// note at the far end (a count).
Item {
    id: header

    property string text
    // Drawn at the trailing end; empty for none.
    property string trailing
    // The first section has no gap above its title.
    property bool first: false

    implicitHeight: (first ? 0 : Theme.panel.sectionGap) + Theme.panel.sectionHeaderHeight
    height: implicitHeight
    // One heading, out of the tree while hidden (a list row's title it does not start).
    Accessible.role: Accessible.Heading
    Accessible.name: text
    Accessible.ignored: !visible

    Text {
        id: title

        objectName: "sectionTitle"
        anchors.left: parent.left
        anchors.right: trailingText.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.panel.sectionHeaderInset
        anchors.rightMargin: header.trailing === "" ? 0 : Theme.panel.sectionHeaderInset
        anchors.bottomMargin: Theme.panel.sectionHeaderBottom
        text: header.text
        textFormat: Text.PlainText
        font: Theme.captionMedium
        color: Theme.textSecondary
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Text {
        id: trailingText

        objectName: "sectionTrailing"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: Theme.panel.sectionHeaderInset
        anchors.bottomMargin: Theme.panel.sectionHeaderBottom
        width: header.trailing === "" ? 0 : implicitWidth
        text: header.trailing
        textFormat: Text.PlainText
        font: Theme.footnote
        color: Theme.textTertiary
        Accessible.ignored: true
    }
}
