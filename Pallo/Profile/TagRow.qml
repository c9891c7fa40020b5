pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's circles: one chip per circle in stored order, wrapping, then the add button. Every
// chip carries its item's action (`removeTag`): its remove control (shown while the circle
// chooser is open) and its context menu run it. `chips` is the page's model with the roles itemID,
// name, colorIndex, action and menu ([{ title, action }]). Emits `run(action)`; the chips and the
// add button are attached to `items` as the items' delegates.
FlowLayout {
    id: tagRow

    property ProfileListModel chips
    property ProfileListModel items
    property string selectedID
    property bool isAddingTag: false
    property string addTitle
    property string addAction: "add-tag"
    property string personName

    signal run(string action)

    Layout.fillWidth: true
    spacing: Theme.profile.chipSpacing
    rowSpacing: Theme.profile.chipSpacing
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Circles for %1").arg(personName)

    Repeater {
        model: tagRow.chips

        TagChip {
            id: chip

            required property var model

            ProfileListModel.list: tagRow.items
            ProfileListModel.rowID: model.itemID
            objectName: "tagChip"
            name: model.name
            tint: Theme.circleColors[Theme.circlePaletteIndex(model.colorIndex)]
            showsRemove: tagRow.isAddingTag
            Accessible.role: Accessible.Button
            Accessible.name: model.name
            Accessible.selected: model.itemID === tagRow.selectedID
            onRemoveRequested: tagRow.run(model.action)

            Rectangle {
                objectName: "chipRing"
                visible: chip.model.itemID === tagRow.selectedID
                anchors.fill: parent
                anchors.margins: -Theme.profile.ringOutset
                radius: Theme.profile.ringRadius
                color: "transparent"
                border.width: 1
                border.color: Theme.accent
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: menu.popup()
            }

            ActionMenu {
                id: menu

                items: chip.model.menu
                onTriggered: action => tagRow.run(action)
            }
        }
    }

    QuietAction {
        ProfileListModel.list: tagRow.items
        ProfileListModel.rowID: tagRow.addAction
        objectName: "addTag"
        // Alone on the row, its symbol lines up with the name above; its fill reaches out to the left.
        leftPadding: tagRow.chips && tagRow.chips.count > 0 ? Theme.quietAction.horizontalPadding : 0
        leftInset: leftPadding - Theme.quietAction.horizontalPadding
        title: tagRow.addTitle
        systemImage: "plus"
        isSelected: tagRow.selectedID === tagRow.addAction || tagRow.isAddingTag
        hasOwnKey: true
        onClicked: tagRow.run(tagRow.addAction)
    }
}
