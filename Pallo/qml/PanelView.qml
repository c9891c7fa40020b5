import QtQuick
import QtQuick.Controls.Basic

// The panel's content until the shell's screens exist: one text field. Escape asks to hide the
// panel, Ctrl+Q to quit.
FocusScope {
    id: root

    property alias query: field.text

    signal dismissRequested
    signal quitRequested

    TextField {
        id: field

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        focus: true
        placeholderText: qsTr("Type a name")
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            event.accepted = true;
            root.dismissRequested();
        } else if (event.key === Qt.Key_Q && (event.modifiers & Qt.ControlModifier)) {
            event.accepted = true;
            root.quitRequested();
        }
    }
}
