pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's detail rows as a two-column grid read left to right, then the free notes under
// "Notes", with "Edit" in the heading. `rows` is the page's model with the roles label and value;
// `notes` is trimmed already (empty for none). The Edit button emits `run(editAction)` and is
// attached to `items` as the item's delegate.
ProfileSection {
    id: details

    property ProfileListModel rows
    property ProfileListModel items
    property string notes
    property string selectedID
    property string editAction: "edit-details"
    // The cap of the key that edits the details.
    property string editKey

    signal run(string action)

    title: qsTr("Details")
    trailing: QuietAction {
        ProfileListModel.list: details.items
        ProfileListModel.rowID: details.editAction
        objectName: "editDetails"
        title: qsTr("Edit")
        shortcut: details.editKey
        isSelected: details.selectedID === details.editAction
        onClicked: details.run(details.editAction)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.profile.sectionInset
        Layout.rightMargin: Theme.profile.sectionInset
        spacing: Theme.profile.detailsSpacing

        // A positioner, not a GridLayout: a GridLayout filled by a Repeater stacked every cell on
        // the first one after its rows were replaced (any change of the record while shown).
        Grid {
            id: grid

            objectName: "detailsGrid"
            visible: details.rows !== null && details.rows.count > 0
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Theme.profile.gridColumnSpacing
            rowSpacing: Theme.profile.detailsSpacing
            verticalItemAlignment: Grid.AlignTop

            Repeater {
                model: details.rows

                // The row's label and value come from the model's roles of the same names.
                DetailCell {
                    // Equal shares of the width: the two columns split it evenly.
                    width: (grid.width - grid.columnSpacing) / 2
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

    component DetailCell: Column {
        id: cell

        required property string label
        required property string value

        Layout.fillWidth: true
        spacing: Theme.profile.cellSpacing
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("%1, %2").arg(label).arg(value)

        Text {
            width: cell.width
            text: cell.label
            textFormat: Text.PlainText
            font: Theme.footnoteMedium
            color: Theme.textSecondary
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        TextEdit {
            objectName: "detailValue"
            width: cell.width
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
