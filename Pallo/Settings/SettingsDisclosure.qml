import QtQuick
import QtQuick.Layouts
import Pallo

// An expandable group of a settings section: a header with a chevron (pointing down while open) and
// its title; its content shows under it while `expanded`. Clicking the header opens or closes it.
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
        onClicked: group.expanded = !group.expanded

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
