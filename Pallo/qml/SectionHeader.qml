import QtQuick
import Pallo

// The title above a section of the search list, with room above it unless it heads the list.
Item {
    id: header

    property string text
    // The first section has no gap above its title.
    property bool first: false

    implicitHeight: (first ? 0 : Theme.panel.sectionGap) + Theme.panel.sectionHeaderHeight
    height: implicitHeight
    Accessible.role: Accessible.Heading
    Accessible.name: text

    Text {
        objectName: "sectionTitle"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.panel.sectionHeaderInset
        anchors.rightMargin: Theme.panel.sectionHeaderInset
        anchors.bottomMargin: Theme.panel.sectionHeaderBottom
        text: header.text
        textFormat: Text.PlainText
        font: Theme.captionMedium
        color: Theme.textSecondary
        elide: Text.ElideRight
    }
}
