pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallo

// The actions palette: a sheet along the panel's bottom edge with the header "Actions" and one row
// per entry of its model (symbol, title, the key of the same command on the screen beneath, and
// the Enter cap on the selected row). Its height follows the entry count, capped at a share of the
// overlay layer, and the list scrolls inside it; a keyboard move brings the selected row into
// view. The pointer selects a row only after it really moved; a click runs the row. The keys are
// the palette host's.
Item {
    id: panel

    // The palette's model; nothing is drawn without one.
    property ActionPanelViewModel model: null
    // The overlay layer's height; 0 when unknown (no cap).
    property real overlayHeight: 0

    readonly property real thickness: Theme.pixel(Screen.devicePixelRatio)

    objectName: "actionPanel"
    visible: model !== null
    implicitHeight: model ? model.height(overlayHeight) : 0
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Actions")

    // The sheet: rounded on top, square at the bottom (the lower corners run past the clip), with
    // a one-pixel line along the top edge that follows the corners.
    Item {
        anchors.fill: parent
        clip: true

        Rectangle {
            objectName: "paletteFill"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: parent.height + radius
            radius: Theme.palette.radius
            color: Theme.cardFill
        }

        Rectangle {
            objectName: "paletteEdge"
            x: -panel.thickness
            width: parent.width + 2 * panel.thickness
            height: parent.height + radius
            radius: Theme.palette.radius
            color: "transparent"
            border.width: panel.thickness
            border.color: Theme.hairlineColor
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "paletteHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.palette.headerHeight
            Layout.minimumHeight: Theme.palette.headerHeight
            Layout.maximumHeight: Theme.palette.headerHeight
            Layout.leftMargin: Theme.palette.inset
            Layout.rightMargin: Theme.palette.inset
            spacing: Theme.palette.spacing
            Accessible.role: Accessible.Heading
            Accessible.name: qsTr("Actions")

            Text {
                text: qsTr("Actions")
                textFormat: Text.PlainText
                font: Theme.captionMedium
                color: Theme.textSecondary
                Accessible.ignored: true
            }

            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: Theme.palette.spacing
            }

            KeyBadge {
                text: panel.model ? panel.model.keyCap("dismiss") : ""
            }
        }

        ListView {
            id: list

            objectName: "paletteList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Theme.palette.inset
            Layout.rightMargin: Theme.palette.inset
            bottomMargin: Theme.palette.bottomPadding
            clip: true
            spacing: 0
            model: panel.model ? panel.model.items : []
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            // A list of commands for assistive technology: the keyboard focus is on the selected
            // entry while the palette is up, so each entry the keys reach is spoken.
            focus: true
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Actions")
            ReadingOrder.byPosition: true
            ScrollBar.vertical: ScrollBar {
                // Shown only while the rows do not fit.
                policy: list.contentHeight + list.bottomMargin > list.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            delegate: ListRow {
                id: row

                required property int index
                required property var modelData
                readonly property bool destructive: modelData.destructive

                objectName: "paletteRow"
                width: ListView.view.width
                title: modelData.title
                subtitle: modelData.subtitle
                titleColor: destructive ? Theme.danger : Theme.textPrimary
                isSelected: panel.model !== null && index === panel.model.selectedIndex
                isHovered: false
                rowHeight: Theme.palette.rowHeight
                focus: isSelected
                Accessible.focusable: true
                Accessible.description: modelData.shortcut
                Accessible.onPressAction: panel.model.activate(index)

                leading: IconGlyph {
                    systemName: row.modelData.systemImage
                    size: Theme.palette.glyphSize
                    weight: Font.Medium
                    tint: row.destructive ? Theme.danger : Theme.textSecondary
                }
                trailing: Row {
                    spacing: Theme.palette.spacing

                    KeyBadge {
                        objectName: "shortcutCap"
                        visible: row.modelData.shortcut !== ""
                        text: row.modelData.shortcut
                    }
                    KeyBadge {
                        objectName: "enterCap"
                        visible: row.isSelected
                        text: panel.model.keyCap("activate")
                        emphasized: true
                    }
                }

                // Where the pointer is on the screen, not in the row: rows sliding under a
                // resting pointer do not count as a move.
                HoverHandler {
                    onPointChanged: {
                        if (!hovered) {
                            return;
                        }
                        const place = row.mapToGlobal(point.position.x, point.position.y);
                        panel.model.hoverRow(row.index, Qt.point(place.x, place.y));
                    }
                }
                TapHandler {
                    onTapped: panel.model.activate(row.index)
                }
            }
        }
    }

    // A keyboard move brings the selected row into view, by the least scroll.
    Connections {
        target: panel.model

        function onSelectedIndexChanged() {
            const index = panel.model.selectedIndex;
            if (index >= 0 && index < list.count) {
                list.positionViewAtIndex(index, ListView.Contain);
            }
        }
    }

    // The pointer's resting place when the palette appears; the keyboard focus on its entries.
    onModelChanged: if (model) {
        model.appeared();
        list.forceActiveFocus();
    }
    Component.onCompleted: if (model) {
        model.appeared();
        list.forceActiveFocus();
    }
}
