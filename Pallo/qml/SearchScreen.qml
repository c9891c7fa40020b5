pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The search screen: the command bar with the query, the store notice while the address book
// has failed, the list of sections (or its empty state) and the footer's key hints. The keys are
// the search model's (Return opens the selected row, arrows move it, Escape clears); the query
// field keeps the focus except while an overlay covers the screen.
FocusScope {
    id: screen

    required property AppEnvironment env
    required property SearchViewModel search
    required property AppRouter router
    required property KeyEventRouter keys

    objectName: "searchScreen"

    // The panel's window became active (a show): the field takes the keys, unless a card or the
    // palette covers the screen.
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: {
        if (windowActive && !router.overlay) {
            refocus.restart();
        }
    }

    KeyHandler {
        router: screen.keys
        priority: 10
        target: screen.search
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CommandBar {
            id: bar

            text: screen.search.query
            summary: screen.search.countLabel
            focused: true
            focus: true
            onTextEdited: text => screen.search.query = text
        }

        Hairline {
            Layout.fillWidth: true
        }

        Banner {
            objectName: "storeNotice"
            visible: screen.search.storeError !== ""
            Layout.fillWidth: true
            Layout.leftMargin: Theme.panel.noticeInset
            Layout.rightMargin: Theme.panel.noticeInset
            Layout.topMargin: visible ? Theme.panel.noticeTop : 0
            Layout.preferredHeight: visible ? implicitHeight : 0
            message: screen.search.storeError
            style: BannerStyle.Error
            actionTitle: qsTr("Diagnostics")
            action: () => screen.search.openDiagnostics()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list

                objectName: "resultList"
                anchors.fill: parent
                anchors.leftMargin: Theme.panel.listInset
                anchors.rightMargin: Theme.panel.listInset
                bottomMargin: Theme.panel.listBottom
                visible: count > 0
                clip: true
                spacing: Theme.panel.rowSpacing
                model: screen.search.rows
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: -1

                // Scrolls the least that shows content from `top` to `bottom`.
                function reveal(top, bottom) {
                    if (top < contentY) {
                        contentY = top;
                    } else if (bottom > contentY + height) {
                        contentY = Math.min(top, bottom - height);
                    }
                }

                section.property: "sectionTitle"
                section.delegate: SectionHeader {
                    required property string section

                    width: ListView.view.width
                    text: section
                    first: section === screen.search.firstSectionTitle
                }

                delegate: ListRow {
                    id: row

                    required property int index
                    required property string rowID
                    required property string profileID
                    required property var model
                    required property string badge
                    required property bool sectionStart
                    required property string tagID
                    required property bool isMoment

                    width: ListView.view.width
                    titleMatches: model.titleMatches
                    subtitle: model.subtitle
                    isSelected: model.isSelected
                    isHovered: model.isHovered
                    rowHeight: Theme.panel.rowHeight
                    // A moment's calendar symbol, a circle's colour dot, or the person's picture.
                    leading: Item {
                        implicitWidth: Theme.panel.avatarSize
                        implicitHeight: Theme.panel.avatarSize

                        IconGlyph {
                            visible: row.isMoment
                            anchors.centerIn: parent
                            systemName: "calendar"
                            size: Theme.panel.momentGlyph
                            tint: Theme.textSecondary
                        }
                        Rectangle {
                            visible: !row.isMoment && row.tagID !== ""
                            anchors.centerIn: parent
                            width: Theme.panel.circleDot
                            height: width
                            radius: width / 2
                            color: Theme.circleColors[Theme.circlePaletteIndex(screen.search.circleColorIndex(row.tagID))]
                        }
                        Avatar {
                            visible: !row.isMoment && row.tagID === ""
                            anchors.fill: parent
                            name: row.title
                            size: Theme.panel.avatarSize
                            imageData: {
                                screen.search.thumbnails.revision; // follows the cache
                                return visible ? screen.search.photoFor(row.profileID) : "";
                            }
                        }
                    }
                    trailing: KeyBadge {
                        visible: row.badge !== ""
                        text: row.badge === "" ? "" : Theme.keyLabel(row.badge)
                    }

                    // A selection moved by the keyboard comes into view; the first row of a
                    // section brings its header along.
                    onIsSelectedChanged: {
                        if (!isSelected || !screen.search.keyboardSelection || !ListView.view) {
                            return;
                        }
                        const header = sectionStart ? Theme.panel.sectionHeaderHeight : 0;
                        ListView.view.reveal(y - header, y + height);
                    }
                }
            }

            // The pointer over the list: one area for all rows, so rows need no link to the model.
            MouseArea {
                anchors.fill: list
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                visible: list.visible

                function rowAt(x, y) {
                    return screen.search.rowIDAt(list.indexAt(x + list.contentX, y + list.contentY));
                }

                onPositionChanged: mouse => {
                    const id = rowAt(mouse.x, mouse.y);
                    if (id === "") {
                        screen.search.leaveRow();
                        return;
                    }
                    const point = mapToGlobal(mouse.x, mouse.y);
                    screen.search.hoverRow(id, Qt.point(point.x, point.y));
                }
                onExited: screen.search.leaveRow()
                onClicked: mouse => {
                    const id = rowAt(mouse.x, mouse.y);
                    if (id !== "") {
                        screen.search.pointRow(id);
                        screen.search.openSelection();
                    }
                }
            }

            // Nothing to list: what to type, or that nothing matched.
            Column {
                objectName: "emptyState"
                visible: list.count === 0
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.panel.emptyInset
                spacing: Theme.panel.emptySpacing

                Text {
                    objectName: "emptyText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.search.query === "" ? qsTr("Type a name to find someone.")
                                                     : qsTr("No matches for “%1”.").arg(screen.search.query)
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: screen.search.query === "" ? 0 : 1
                    wrapMode: screen.search.query === "" ? Text.WordWrap : Text.NoWrap
                }

                KeyBadge {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: screen.search.query === "" && screen.env.hotkeyGlyphs !== ""
                    text: Theme.keyLabel(screen.env.hotkeyGlyphs)
                }
            }
        }

        FooterBar {
            hints: screen.search.footerHints
            inset: Theme.panel.listInset
        }
    }

    Connections {
        target: screen.router

        function onSearchFocusRequestChanged() {
            refocus.restart();
        }
        function onOverlayChanged() {
            if (!screen.router.overlay) {
                refocus.restart();
            }
        }
    }

    // The field takes the focus on the next turn of the event loop, after the item that held it
    // (the palette, a card) is gone.
    Timer {
        id: refocus

        interval: 0
        onTriggered: bar.takeFocus()
    }

    Component.onCompleted: search.appeared()
}
