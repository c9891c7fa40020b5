pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// One button per section of the page that is still empty (edit details, add a link, log an
// interaction), under a hairline; nothing at all when none is empty. `actions` is
// [{ id, title, systemImage, shortcut }]; a button emits `run(id)`.
ColumnLayout {
    id: emptyRow

    property var actions: []
    property string selectedID
    property string personName

    signal run(string action)

    visible: actions.length > 0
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
                required property var modelData

                property string selectionID: modelData.id

                objectName: "emptySection"
                title: modelData.title
                systemImage: modelData.systemImage
                shortcut: modelData.shortcut === "" ? "" : Theme.keyLabel(modelData.shortcut)
                isSelected: emptyRow.selectedID === modelData.id
                onClicked: emptyRow.run(modelData.id)
            }
        }
    }
}
