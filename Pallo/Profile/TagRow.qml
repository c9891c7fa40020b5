pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's circles: one chip per circle in stored order, wrapping, then the add button. Every
// chip carries its item's action (`removeTag`): its remove control (shown while the circle
// chooser is open) and its context menu run it. `chips` is [{ itemID, name, colorIndex, action,
// menu: [{ title, action }] }]. Emits `run(action)`.
FlowLayout {
    id: tagRow

    property var chips: []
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

            required property var modelData

            property string selectionID: modelData.itemID

            objectName: "tagChip"
            name: modelData.name
            tint: Theme.circleColors[Theme.circlePaletteIndex(modelData.colorIndex)]
            showsRemove: tagRow.isAddingTag
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            Accessible.selected: modelData.itemID === tagRow.selectedID
            onRemoveRequested: tagRow.run(modelData.action)

            Rectangle {
                objectName: "chipRing"
                visible: chip.modelData.itemID === tagRow.selectedID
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

                items: chip.modelData.menu
                onTriggered: action => tagRow.run(action)
            }
        }
    }

    QuietAction {
        property string selectionID: tagRow.addAction

        objectName: "addTag"
        title: tagRow.addTitle
        systemImage: "plus"
        isSelected: tagRow.selectedID === tagRow.addAction || tagRow.isAddingTag
        onClicked: tagRow.run(tagRow.addAction)
    }
}
