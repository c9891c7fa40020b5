import QtQuick
import QtQuick.Controls.Basic
import Pallo

// The search screen: the query field. It takes keyboard focus whenever the router asks for it.
FocusScope {
    id: screen

    required property SearchViewModel search
    required property AppRouter router

    objectName: "searchScreen"

    TextField {
        id: field

        objectName: "queryField"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        focus: true
        font: Theme.searchField
        placeholderText: qsTr("Type a name")
        text: screen.search.query
        onTextEdited: screen.search.query = text
    }

    Connections {
        target: screen.router

        function onSearchFocusRequestChanged() {
            field.forceActiveFocus();
        }
    }
}
