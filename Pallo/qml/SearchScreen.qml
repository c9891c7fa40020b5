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

    Hairline {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: field.bottom
    }

    Connections {
        target: screen.router

        function onSearchFocusRequestChanged() {
            field.forceActiveFocus();
        }
    }
}
