import QtQuick
import QtQuick.Layouts
import Pallo

// An expandable group of a settings section: a header with a chevron (pointing down while open) and
// its title; its content shows under it while `expanded`. Clicking the header opens or closes it,
// and so do Space, Enter and Return while the header has the keyboard (it is on the Tab chain).
ColumnLayout {
    id: group

    property string title
    property bool expanded: false
    default property alias content: body.data

    Layout.fillWidth: true
    spacing: Theme.settings.rowSpacing

    PressFeedback {
        id: header

        objectName: "disclosureHeader"
        Layout.fillWidth: true
        implicitHeight: implicitContentHeight
        Accessible.role: Accessible.Button
        Accessible.name: group.title
        Accessible.description: group.expanded ? qsTr("Expanded") : qsTr("Collapsed")
        focusPolicy: Qt.StrongFocus
        onClicked: group.expanded = !group.expanded
        Keys.onReturnPressed: group.expanded = !group.expanded
        Keys.onEnterPressed: group.expanded = !group.expanded

        background: Rectangle {
            objectName: "disclosureFocusRing"
            visible: header.FocusMark.shown
            anchors.fill: parent
            anchors.margins: -Theme.keycap.focusOutset
            radius: Theme.keycap.radius
            color: "transparent"
            border.width: Theme.keycap.focusRingWidth
            border.color: Theme.focusRingColor
        }

        contentItem: RowLayout {
            spacing: Theme.keycap.spacing

            SymbolGlyph {
                name: group.expanded ? "chevron.down" : "chevron.right"
                color: Theme.textSecondary
            }

            Text {
                Layout.fillWidth: true
                text: group.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.body
                color: Theme.textPrimary
            }
        }
    }

    ColumnLayout {
        id: body

        objectName: "disclosureBody"
        visible: group.expanded
        Layout.fillWidth: true
        Layout.leftMargin: Theme.keycap.symbolSize * Theme.fontScale + Theme.keycap.spacing
        spacing: Theme.settings.rowSpacing
    }
}
