pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The search screen: the command bar with the query, the store notice while the address book
// has failed, the list of sections (or its empty state) and the footer's key hints. The keys are
// the search model's (Return opens the selected row, arrows move it, Escape clears). The query
// field has the focus, except while an overlay covers the screen and after Up or Down, when the
// selected row has it (the model's focusInResults), so that a screen reader speaks each row the
// keys reach; the keys of the field bring it back.
FocusScope {
    id: screen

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
        priority: KeyHandler.ScreenPriority
        target: screen.search
    }

    // Opens the row `id` (a click, or assistive technology's default action); nothing for "".
    function openRow(id) {
        if (id !== "") {
            search.pointRow(id);
            search.openSelection();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CommandBar {
            id: bar

            text: screen.search.query
            summary: screen.search.countLabel
            // The best match, selected as the count changes: the first Down goes past it.
            spokenAfterSummary: () => screen.search.selectedTitle()
            activity: screen.search.activity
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

        // How far the address book has been read, while the rest of it still loads.
        Text {
            objectName: "loadingLine"
            visible: text !== ""
            text: screen.search.loadingLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.footnote
            color: Theme.textTertiary
            Layout.fillWidth: true
            Layout.leftMargin: Theme.panel.noticeInset
            Layout.rightMargin: Theme.panel.noticeInset
            Layout.topMargin: visible ? Theme.panel.noticeTop : 0
            Layout.preferredHeight: visible ? implicitHeight : 0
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
                // One list of people for assistive technology, its rows in their order on screen,
                // its count in the description (spoken when it changes while it has the focus).
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Results")
                Accessible.description: screen.search.countLabel
                ReadingOrder.byPosition: true
                spacing: Theme.panel.rowSpacing
                model: screen.search.rows
                // The rows change in place while typing: delegates of rows that go are kept for
                // the rows that come. Only rows in view have delegates: every key changes most
                // rows, and a margin of made rows beyond the view cost that key's frame several
                // times what the visible rows did; a row scrolled into view is made then.
                reuseItems: true
                cacheBuffer: prefillsPool ? 2 * height : 0

                // A key that replaces the page holds the rows that leave beside the rows that
                // come, about two pages of delegates, and the first such keys made them while the
                // user waited. So the first time the rows fill the view, two pages beyond it are
                // made between frames (the margin's delegates are made asynchronously), and the
                // next key gives them to the pool.
                property bool prefillsPool: false
                property bool poolPrefilled: false

                onContentHeightChanged: {
                    if (!poolPrefilled && count > 0 && contentHeight > height && height > 0) {
                        poolPrefilled = true;
                        prefillsPool = true;
                    }
                }
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: -1

                // Scrolls the least that shows the row at `index` with its section's title.
                function reveal(index) {
                    if (index >= 0) {
                        positionViewAtIndex(index, ListView.Contain);
                    }
                }

                // A row that starts a section carries its section's title above it (the list's
                // own section delegates get no section text on this Qt with bound components).
                delegate: Column {
                    id: entry

                    required property int index
                    required property string rowID
                    required property string profileID
                    required property var model
                    required property string badge
                    required property bool sectionStart
                    required property string sectionTitle
                    required property string tagID
                    required property bool isMoment
                    required property string title

                    width: ListView.view.width
                    // A delegate waiting in the pool for another row is out of the scene.
                    ListView.onPooled: entry.visible = false
                    ListView.onReused: entry.visible = true

                    SectionHeader {
                        visible: entry.sectionStart
                        width: parent.width
                        text: entry.sectionTitle
                        first: entry.index === 0
                    }

                    ListRow {
                        objectName: "searchRow"
                        width: parent.width
                        // The keyboard focus follows the selection while it is in the list.
                        focus: entry.model.isSelected
                        title: entry.title
                        titleMatches: entry.model.titleMatches
                        subtitle: entry.model.subtitle
                        isSelected: entry.model.isSelected
                        isHovered: entry.model.isHovered
                        animatesFill: screen.search.animatesSelection
                        rowHeight: Theme.panel.rowHeight
                        // A moment's calendar symbol, a circle's colour dot, or the person's picture.
                        leading: Item {
                            implicitWidth: Theme.panel.avatarSize
                            implicitHeight: Theme.panel.avatarSize

                            IconGlyph {
                                visible: entry.isMoment
                                anchors.centerIn: parent
                                systemName: "calendar"
                                size: Theme.panel.momentGlyph
                                tint: Theme.textSecondary
                            }
                            Rectangle {
                                visible: !entry.isMoment && entry.tagID !== ""
                                anchors.centerIn: parent
                                width: Theme.panel.circleDot
                                height: width
                                radius: width / 2
                                color: Theme.circleColors[Theme.circlePaletteIndex(screen.search.circleColorIndex(entry.tagID))]
                            }
                            Avatar {
                                visible: !entry.isMoment && entry.tagID === ""
                                anchors.fill: parent
                                name: entry.title
                                size: Theme.panel.avatarSize
                                // Follows the cache and the photo version photoFor() reads; both
                                // are used in the expression, so compiled bindings keep them.
                                imageData: visible && screen.search.thumbnails.revision >= 0
                                           && screen.search.photoVersion >= 0
                                           ? screen.search.photoFor(entry.profileID) : ""
                            }
                        }
                        // The row's own key (a starred row's Ctrl+digit), then Enter on the
                        // selected row.
                        trailing: Row {
                            spacing: Theme.panel.rowKeySpacing

                            KeyBadge {
                                visible: entry.badge !== ""
                                text: entry.badge === "" ? "" : Theme.keyLabel(entry.badge)
                            }
                            KeyBadge {
                                objectName: "rowEnterKey"
                                visible: entry.model.isSelected
                                text: screen.search.keyCap("open")
                                emphasized: true
                            }
                        }
                        // A list item for assistive technology: its default action opens the row,
                        // as a click does.
                        Accessible.focusable: true
                        Accessible.onPressAction: screen.openRow(entry.rowID)
                    }
                }
            }

            // The pointer over the list: one area for all rows, so rows need no link to the model.
            MouseArea {
                anchors.fill: list
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                visible: list.visible

                // The row under a point of the area; none over a section's header.
                function rowAt(x, y) {
                    const contentX = x + list.contentX;
                    const contentY = y + list.contentY;
                    const item = list.itemAt(contentX, contentY);
                    const part = item ? item.childAt(contentX - item.x, contentY - item.y) : null;
                    if (!part || part.objectName !== "searchRow") {
                        return "";
                    }
                    return screen.search.rowIDAt(list.indexAt(contentX, contentY));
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
                onClicked: mouse => screen.openRow(rowAt(mouse.x, mouse.y))
            }

            // Nothing to list: what to type, or that nothing matched (the query without the blanks
            // around it). The panel is open, so the shortcut that opens it is not shown here.
            Column {
                objectName: "emptyState"
                visible: list.count === 0
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.panel.emptyInset

                Text {
                    readonly property string typed: screen.search.query.trim()

                    objectName: "emptyText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: typed === "" ? qsTr("Type a name to find someone.") : qsTr("No matches for “%1”.").arg(typed)
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: typed === "" ? 0 : 1
                    wrapMode: typed === "" ? Text.WordWrap : Text.NoWrap
                }
            }
        }

        FooterBar {
            hints: screen.search.footerHints
            inset: Theme.panel.listInset
        }
    }

    // A selection moved by the keyboard, or the best match of a new query, comes into view with
    // its section's title, whether its row has been made yet or not.
    Connections {
        target: screen.search

        function onFocusInResultsChanged() {
            screen.placeFocus();
        }

        function onSelectedIDChanged() {
            if (screen.search.keyboardSelection) {
                list.reveal(screen.search.selectedIndex());
            }
        }

        function onQueryChanged() {
            list.prefillsPool = false;
        }
    }

    Connections {
        target: screen.router

        function onSearchFocusRequestChanged() {
            screen.search.focusQueryField();
            refocus.restart();
        }
        function onOverlayChanged() {
            if (!screen.router.overlay) {
                refocus.restart();
            }
        }
    }

    // The keyboard focus where the model says: the selected row, or the query field.
    function placeFocus() {
        if (search.focusInResults)
            list.forceActiveFocus();
        else
            bar.takeFocus();
    }

    // The focus comes back on the next turn of the event loop, after the item that held it (the
    // palette, a card) is gone.
    Timer {
        id: refocus

        interval: 0
        onTriggered: screen.placeFocus()
    }

    Component.onCompleted: search.appeared()
}
