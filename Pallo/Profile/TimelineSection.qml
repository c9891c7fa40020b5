pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The person's timeline, newest first: interactions and memories with their relative dates, and
// recorded field changes (label, the old value struck through, an arrow, the new value), each with
// the buttons of its entry; "Log" in the heading and, for long timelines, "Show all N" or "Show
// less" at the end. `entries` is the page's timeline model, with the roles entryID, isChange, date,
// text, isAuto, aiModel, label, oldValue, newValue, buttons ([{ title, action }]) and itemID; every
// button emits `run(action)` and is attached to `items` as the item's delegate, keeping its whole
// entry in view while selected. An entry without buttons is itself the item `itemID` (selected on
// the selection fill), so the keyboard reaches every entry.
ProfileSection {
    id: timeline

    property ProfileListModel entries
    property ProfileListModel items
    // The expand button's title and action; an empty title for none.
    property string expandTitle
    property string expandAction: "timeline-showall"
    property string logAction: "log"
    // The cap of the key that logs an interaction.
    property string logKey
    property string selectedID

    signal run(string action)

    title: qsTr("Timeline")
    trailing: QuietAction {
        ProfileListModel.list: timeline.items
        ProfileListModel.rowID: timeline.logAction
        objectName: "logButton"
        title: qsTr("Log")
        shortcut: timeline.logKey
        isSelected: timeline.selectedID === timeline.logAction
        onClicked: timeline.run(timeline.logAction)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.profile.sectionInset
        Layout.rightMargin: Theme.profile.sectionInset
        spacing: Theme.profile.timelineSpacing

        Repeater {
            model: timeline.entries

            Item {
                id: entry

                required property bool isChange
                required property string date
                required property string text
                required property bool isAuto
                required property string aiModel
                required property string label
                required property string oldValue
                required property string newValue
                required property var buttons
                required property string itemID
                // Its date and what it says, in one line.
                required property string accessibleName

                readonly property bool isSelected: itemID !== "" && timeline.selectedID === itemID

                ProfileListModel.list: timeline.items
                ProfileListModel.rowID: entry.itemID
                objectName: "timelineEntry"
                Layout.fillWidth: true
                implicitHeight: entryRow.implicitHeight
                Accessible.role: Accessible.Grouping
                Accessible.name: accessibleName
                Accessible.selected: isSelected
                Accessible.focusable: itemID !== ""

                SelectionFill {
                    objectName: "entrySelection"
                    visible: entry.isSelected
                    isSelected: true
                    animates: false
                    anchors.fill: parent
                    anchors.leftMargin: -Theme.profile.buttonShift
                    anchors.rightMargin: -Theme.profile.buttonShift
                    anchors.topMargin: -Theme.profile.buttonShift / 2
                    anchors.bottomMargin: -Theme.profile.buttonShift / 2
                    radius: Theme.quietAction.radius
                }

                RowLayout {
                    id: entryRow

                    width: entry.width
                    spacing: Theme.profile.entrySpacing

                    Text {
                        objectName: "entryDate"
                        Layout.preferredWidth: Theme.profile.dateColumn
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: (Theme.body.pixelSize - Theme.footnote.pixelSize) / 2
                        text: entry.date
                        textFormat: Text.PlainText
                        font: Theme.footnote
                        color: Theme.textTertiary
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }

                    Text {
                        objectName: "entryText"
                        visible: !entry.isChange
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        text: entry.text
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: entry.isAuto ? Theme.textSecondary : Theme.textPrimary
                        wrapMode: Text.Wrap
                        Accessible.ignored: true
                    }

                    // A change: four runs, escaped one by one, so a stored value can never become markup.
                    Text {
                        objectName: "changeText"
                        visible: entry.isChange
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        textFormat: Text.StyledText
                        text: entry.isChange
                              ? TextMarkup.colored(entry.label + ": ", Theme.textSecondary)
                                + TextMarkup.struck(entry.oldValue, Theme.textTertiary)
                                + TextMarkup.colored(" → ", Theme.textTertiary)
                                + TextMarkup.colored(entry.newValue, Theme.textPrimary)
                              : ""
                        font: Theme.body
                        wrapMode: Text.Wrap
                        Accessible.ignored: true
                    }

                    KeyBadge {
                        objectName: "aiBadge"
                        visible: entry.aiModel !== ""
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("AI")
                        Accessible.ignored: false
                        Accessible.name: qsTr("Written by %1").arg(entry.aiModel)

                        HoverHandler {
                            id: badgeHover
                        }
                        ToolTipText {
                            visible: badgeHover.hovered
                            text: entry.aiModel
                        }
                    }

                    Repeater {
                        model: entry.buttons

                        QuietAction {
                            required property var modelData
                            required property int index

                            ProfileListModel.list: timeline.items
                            ProfileListModel.rowID: modelData.action
                            ProfileListModel.revealed: entry
                            objectName: "entryButton"
                            Layout.alignment: Qt.AlignTop
                            // A lone button (Revert) is pulled towards the trailing edge.
                            Layout.rightMargin: entry.isChange ? -Theme.profile.buttonShift : 0
                            title: modelData.title
                            isSelected: timeline.selectedID === modelData.action
                            hasOwnKey: true
                            // Which entry it acts on.
                            Accessible.name: modelData.accessibleName
                            onClicked: timeline.run(modelData.action)
                        }
                    }
                }
            }
        }

        QuietAction {
            ProfileListModel.list: timeline.items
            ProfileListModel.rowID: timeline.expandAction
            objectName: "expandTimeline"
            visible: timeline.expandTitle !== ""
            Layout.leftMargin: -Theme.profile.buttonShift
            title: timeline.expandTitle
            isSelected: timeline.selectedID === timeline.expandAction
            hasOwnKey: true
            onClicked: timeline.run(timeline.expandAction)
        }
    }

    component ToolTipText: Rectangle {
        property alias text: tip.text

        y: -height - Theme.profile.badgeVertical
        width: tip.implicitWidth + 2 * Theme.profile.badgeHorizontal
        height: tip.implicitHeight + 2 * Theme.profile.badgeVertical
        radius: Theme.profile.badgeRadius
        color: Theme.cardFill
        border.width: Theme.pixel(Screen.devicePixelRatio)
        border.color: Theme.cardBorderColor
        z: 1

        Text {
            id: tip

            anchors.centerIn: parent
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.textPrimary
        }
    }
}
