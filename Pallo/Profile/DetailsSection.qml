pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's detail rows as a two-column grid read left to right, then the free notes under
// "Notes", with "Edit" in the heading. `rows` is [{ label, value }]; `notes` is trimmed already
// (empty for none). The Edit button emits `run(editAction)`.
ProfileSection {
    id: details

    property var rows: []
    property string notes
    property string selectedID
    property string editAction: "edit-details"

    signal run(string action)

    title: qsTr("Details")
    trailing: QuietAction {
        property string selectionID: details.editAction

        objectName: "editDetails"
        title: qsTr("Edit")
        shortcut: Theme.keyLabel("⌘-")
        isSelected: details.selectedID === details.editAction
        onClicked: details.run(details.editAction)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.profile.sectionInset
        Layout.rightMargin: Theme.profile.sectionInset
        spacing: Theme.profile.detailsSpacing

        GridLayout {
            objectName: "detailsGrid"
            visible: details.rows.length > 0
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Theme.profile.gridColumnSpacing
            rowSpacing: Theme.profile.detailsSpacing

            Repeater {
                model: details.rows

                DetailCell {
                    required property var modelData

                    Layout.alignment: Qt.AlignTop
                    // Equal shares of the width: the two columns split it evenly.
                    Layout.preferredWidth: 1
                    label: modelData.label
                    value: modelData.value
                }
            }
        }

        DetailCell {
            objectName: "notesCell"
            visible: details.notes !== ""
            label: qsTr("Notes")
            value: details.notes
        }
    }

    component DetailCell: ColumnLayout {
        id: cell

        required property string label
        required property string value

        Layout.fillWidth: true
        spacing: Theme.profile.cellSpacing
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("%1, %2").arg(label).arg(value)

        Text {
            Layout.fillWidth: true
            text: cell.label
            textFormat: Text.PlainText
            font: Theme.footnoteMedium
            color: Theme.textSecondary
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        TextEdit {
            objectName: "detailValue"
            Layout.fillWidth: true
            text: cell.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            font: Theme.body
            color: Theme.textPrimary
            selectionColor: Theme.accentSoft
            selectedTextColor: Theme.textPrimary
            wrapMode: TextEdit.Wrap
            Accessible.ignored: true
        }
    }
}
