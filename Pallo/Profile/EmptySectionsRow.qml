pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// One button per section of the page that is still empty (edit details, add a link, log an
// interaction), under a hairline; nothing at all when none is empty. `actions` is the page's
// model with the roles itemID, title, systemImage and shortcut; a button emits `run(itemID)` and
// is attached to `items` as the item's delegate.
ColumnLayout {
    id: emptyRow

    property ProfileListModel actions
    property ProfileListModel items
    property string selectedID
    property string personName

    signal run(string action)

    visible: actions !== null && actions.count > 0
    Layout.fillWidth: true
    Layout.topMargin: Theme.profile.sectionTop
    spacing: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("More for %1").arg(personName)

    Hairline {
        Layout.leftMargin: Theme.profile.sectionInset
        Layout.rightMargin: Theme.profile.sectionInset
    }

    FlowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.profile.flowInset
        Layout.rightMargin: Theme.profile.flowInset
        Layout.topMargin: Theme.profile.flowTop
        spacing: Theme.profile.flowSpacing
        rowSpacing: Theme.profile.flowSpacing

        Repeater {
            model: emptyRow.actions

            QuietAction {
                required property var model

                ProfileListModel.list: emptyRow.items
                ProfileListModel.rowID: model.itemID
                objectName: "emptySection"
                title: model.title
                systemImage: model.systemImage
                shortcut: model.shortcut === "" ? "" : Theme.keyLabel(model.shortcut)
                isSelected: emptyRow.selectedID === model.itemID
                hasOwnKey: true
                onClicked: emptyRow.run(model.itemID)
            }
        }
    }
}
