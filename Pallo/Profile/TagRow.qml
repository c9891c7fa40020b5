pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's circles: one chip per circle in stored order, wrapping, then the add button. Every
// chip carries its item's action (`removeTag`): its remove control (shown while the circle
// chooser is open) and its context menu run it; the menu opens at the pointer (right button) or,
// from the keyboard, under the chip (menuRequested()). `chips` is the page's model with the
// roles itemID, name, colorIndex, action and menu ([{ title, action }]). Emits `run(action)`; the
// chips and the add button are attached to `items` as the items' delegates.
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
    // Asks the chip of the item `itemID` to open its menu under it, which takes the keyboard; the
    // other chips leave it.
    signal menuRequested(string itemID)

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

            Connections {
                target: tagRow

                function onMenuRequested(itemID) {
                    if (itemID === chip.model.itemID)
                        menu.popupForKeyboard(chip);
                }
            }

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

                title: qsTr("Options for %1").arg(chip.model.name)
                items: chip.model.menu
                onTriggered: action => tagRow.run(action)
            }
        }
    }

    QuietAction {
        id: addButton

        // First on its line (alone, or wrapped under the chips), its symbol lines up with the name
        // and the chips above; its fill reaches out to the left.
        readonly property bool startsLine: x <= 0
        readonly property bool wrapped: startsLine && tagRow.chips !== null && tagRow.chips.count > 0

        ProfileListModel.list: tagRow.items
        ProfileListModel.rowID: tagRow.addAction
        objectName: "addTag"
        leftPadding: startsLine ? 0 : Theme.quietAction.horizontalPadding
        leftInset: leftPadding - Theme.quietAction.horizontalPadding
        // Wrapped, it keeps the width it has beside the chips, so that it never fits back there.
        rightPadding: wrapped ? 2 * Theme.quietAction.horizontalPadding : Theme.quietAction.horizontalPadding
        rightInset: wrapped ? Theme.quietAction.horizontalPadding : 0
        title: tagRow.addTitle
        systemImage: "plus"
        isSelected: tagRow.selectedID === tagRow.addAction || tagRow.isAddingTag
        hasOwnKey: true
        onClicked: tagRow.run(tagRow.addAction)
    }
}
