import QtQuick
import QtQuick.Controls.Basic
import Pallo

// The search screen: the query field over the list of sections. The keys are the search model's
// (Return opens the selected row, arrows move it, Escape clears); the field keeps the focus.
FocusScope {
    id: screen

    required property SearchViewModel search
    required property AppRouter router
    required property KeyEventRouter keys

    objectName: "searchScreen"

    KeyHandler {
        router: screen.keys
        priority: 10
        target: screen.search
    }

    TextField {
        id: field

        objectName: "queryField"
        anchors.left: parent.left
        anchors.right: count.left
        anchors.top: parent.top
        focus: true
        padding: Theme.panel.queryPadding
        font: Theme.searchField
        color: Theme.textPrimary
        placeholderText: qsTr("Type a name")
        placeholderTextColor: Theme.textTertiary
        selectionColor: Theme.selectionFill
        selectedTextColor: Theme.textPrimary
        background: null
        text: screen.search.query
        onTextEdited: screen.search.query = text
    }

    Text {
        id: count

        anchors.right: parent.right
        anchors.rightMargin: Theme.panel.queryPadding
        anchors.verticalCenter: field.verticalCenter
        text: screen.search.countLabel
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.textTertiary
    }

    Hairline {
        id: line

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: field.bottom
    }

    ListView {
        id: list

        objectName: "resultList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: line.bottom
        anchors.bottom: parent.bottom
        clip: true
        model: screen.search.rows
        boundsBehavior: Flickable.StopAtBounds
        currentIndex: -1

        delegate: Rectangle {
            id: row

            required property int index
            required property string rowID
            required property string titleMarkup
            required property string subtitle
            required property string badge
            required property bool isSelected
            required property bool isHovered

            width: ListView.view.width
            height: Theme.panel.rowHeight
            color: isSelected ? Theme.selectionFill : isHovered ? Theme.hoverFill : "transparent"
            Accessible.role: Accessible.ListItem
            Accessible.name: titleText.text
            Accessible.selected: isSelected

            onIsSelectedChanged: if (isSelected && ListView.view)
                ListView.view.positionViewAtIndex(index, ListView.Contain)

            Column {
                anchors.left: parent.left
                anchors.right: badgeText.left
                anchors.leftMargin: Theme.panel.queryPadding
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    id: titleText

                    width: parent.width
                    text: row.titleMarkup
                    textFormat: Text.StyledText
                    elide: Text.ElideRight
                    font: Theme.rowTitle
                    color: Theme.textPrimary
                }

                Text {
                    width: parent.width
                    visible: row.subtitle !== ""
                    text: row.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.caption
                    color: Theme.textSecondary
                }
            }

            Text {
                id: badgeText

                anchors.right: parent.right
                anchors.rightMargin: Theme.panel.queryPadding
                anchors.verticalCenter: parent.verticalCenter
                text: row.badge === "" ? "" : Theme.keyLabel(row.badge)
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.textTertiary
            }
        }
    }

    // The pointer over the list: one area for all rows, so rows need no link to the model.
    MouseArea {
        parent: list
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton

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

    Connections {
        target: screen.router

        function onSearchFocusRequestChanged() {
            field.forceActiveFocus();
        }
    }

    Component.onCompleted: search.appeared()
}
