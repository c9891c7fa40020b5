pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Pallo

// The person's saved links: one row per shown link with its kind's mark, its name or handle, a
// More menu and its key badge (shown while the row is selected or hovered; menuRequested() opens it
// from the keyboard); "Add link" in the heading. `links` is the page's model with the
// roles linkID, action, kind, title, detail, shortcut and menu ([{ title, action }]). A click on a
// row runs its action without moving the selection; everything emits `run(action)`. The rows and
// "Add link" are attached to `items` as the items' delegates.
ProfileSection {
    id: links

    property ProfileListModel links
    property ProfileListModel items
    property string selectedID
    property string addAction: "add-link"
    // The cap of the key that adds a link.
    property string addKey
    // The link row under the pointer; empty for none.
    property string hoveredID

    signal run(string action)
    // Asks the row of the link item `itemID` (its action's id) to open its More menu, which takes
    // the keyboard; the other rows leave it.
    signal menuRequested(string itemID)

    title: qsTr("Links")
    trailing: QuietAction {
        ProfileListModel.list: links.items
        ProfileListModel.rowID: links.addAction
        objectName: "addLink"
        title: qsTr("Add link")
        shortcut: links.addKey
        isSelected: links.selectedID === links.addAction
        onClicked: links.run(links.addAction)
    }

    Repeater {
        model: links.links

        Item {
            id: linkRow

            required property var model

            readonly property bool isSelected: links.selectedID !== "" && links.selectedID === model.action
            readonly property bool isHovered: links.hoveredID === model.linkID
            readonly property bool isCustom: model.kind === "custom"

            ProfileListModel.list: links.items
            ProfileListModel.rowID: model.action
            objectName: "linkRow"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.profile.linkRowHeight
            implicitHeight: Theme.profile.linkRowHeight
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("%1, %2").arg(model.title).arg(model.detail)
            Accessible.selected: isSelected
            Accessible.onPressAction: links.run(model.action)

            Connections {
                target: links

                function onMenuRequested(itemID) {
                    if (itemID === linkRow.model.action)
                        menu.popupForKeyboard(more);
                }
            }

            SelectionFill {
                objectName: "linkFill"
                anchors.fill: parent
                isSelected: linkRow.isSelected
                isHovered: linkRow.isHovered
                animates: !linkRow.isSelected
            }

            HoverHandler {
                onHoveredChanged: {
                    if (hovered)
                        links.hoveredID = linkRow.model.linkID;
                    else if (links.hoveredID === linkRow.model.linkID)
                        links.hoveredID = "";
                }
            }

            TapHandler {
                onTapped: links.run(linkRow.model.action)
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.row.padding
                anchors.rightMargin: Theme.row.padding
                spacing: Theme.profile.linkSpacing

                LinkGlyph {
                    kind: linkRow.model.kind
                }

                Text {
                    objectName: "linkTitle"
                    visible: linkRow.isCustom
                    // Keeps its width before the address gives way.
                    Layout.preferredWidth: implicitWidth
                    Layout.minimumWidth: Math.min(implicitWidth, Theme.profile.chipMaxWidth)
                    text: linkRow.model.title
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Text {
                    objectName: "linkDetail"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    text: linkRow.model.detail
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: linkRow.isCustom ? Theme.textSecondary : Theme.textPrimary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }

                // The More menu before the key cap, so that the key cap ends where the page's
                // other key caps do.
                RowLayout {
                    Layout.leftMargin: Theme.row.minimumGap
                    spacing: Theme.profile.linkGroupSpacing

                    PressFeedback {
                        id: more

                        objectName: "linkMore"
                        readonly property bool shown: linkRow.isSelected || linkRow.isHovered

                        opacity: shown ? 1 : 0
                        enabled: shown
                        Layout.preferredWidth: Theme.profile.menuWidth
                        Layout.preferredHeight: Theme.profile.linkRowHeight
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: qsTr("More options for %1").arg(linkRow.model.title)
                        background: null
                        contentItem: IconGlyph {
                            systemName: "ellipsis"
                            tint: Theme.textSecondary
                        }
                        onClicked: menu.popup(more, 0, more.height)

                        ActionMenu {
                            id: menu

                            title: more.Accessible.name
                            items: linkRow.model.menu
                            onTriggered: action => links.run(action)
                        }
                    }

                    KeyBadge {
                        objectName: "linkShortcut"
                        visible: linkRow.model.shortcut !== ""
                        text: linkRow.model.shortcut === "" ? "" : Theme.keyLabel(linkRow.model.shortcut)
                        emphasized: linkRow.isSelected
                    }
                }
            }
        }
    }
}
