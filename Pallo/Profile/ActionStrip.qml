pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's first actions in a row of key caps under the header (Message, Call, Mail, and
// Gmail, Find My or Draft where the person has them). An action that lacks what it needs is drawn
// dimmed and still runs (the page says what is missing). `actions` is
// [{ id, title, systemImage, shortcut, canPerform }]; a key cap emits `run(id)`.
FlowLayout {
    id: strip

    property var actions: []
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
            required property var modelData

            property string selectionID: modelData.id

            objectName: "stripAction"
            title: modelData.title
            systemImage: modelData.systemImage
            shortcut: modelData.shortcut === "" ? "" : Theme.keyLabel(modelData.shortcut)
            isSelected: strip.selectedID === modelData.id
            isDimmed: !modelData.canPerform
            onClicked: strip.run(modelData.id)
        }
    }
}
