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

        delegate: ListRow {
            id: row

            required property int index
            required property string rowID
            required property var model
            required property string badge

            width: ListView.view.width
            titleMatches: model.titleMatches
            subtitle: model.subtitle
            isSelected: model.isSelected
            isHovered: model.isHovered
            rowHeight: Theme.panel.rowHeight
            leading: Avatar {
                name: row.title
                size: Theme.panel.avatarSize
            }
            trailing: KeyBadge {
                visible: row.badge !== ""
                text: row.badge === "" ? "" : Theme.keyLabel(row.badge)
            }

            onIsSelectedChanged: if (isSelected && ListView.view)
                ListView.view.positionViewAtIndex(index, ListView.Contain)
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
