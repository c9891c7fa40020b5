pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's first actions in a row of key caps under the header (Message, Call, Mail, and
// Gmail, Find My or Draft where the person has them). An action that lacks what it needs is drawn
// dimmed and still runs (the page says what is missing). `actions` is the page's model with the
// roles itemID, title, systemImage, shortcut and canPerform; a key cap emits `run(itemID)` and is
// attached to `items` as the item's delegate.
FlowLayout {
    id: strip

    property ProfileListModel actions
    property ProfileListModel items
    property string selectedID

    signal run(string action)

    Layout.fillWidth: true
    Layout.leftMargin: Theme.profile.sectionInset
    Layout.rightMargin: Theme.profile.sectionInset
    spacing: Theme.profile.flowSpacing
    rowSpacing: Theme.profile.flowSpacing
    Accessible.role: Accessible.ToolBar

    Repeater {
        model: strip.actions

        KeycapButton {
            required property var model

            ProfileListModel.list: strip.items
            ProfileListModel.rowID: model.itemID
            objectName: "stripAction"
            title: model.title
            systemImage: model.systemImage
            shortcut: model.shortcut === "" ? "" : Theme.keyLabel(model.shortcut)
            isSelected: strip.selectedID === model.itemID
            hasOwnKey: true
            isDimmed: !model.canPerform
            onClicked: strip.run(model.itemID)
        }
    }
}
