import QtQuick

// The first window's content until the panel exists: a greeting, and Ctrl+Q to quit.
FocusScope {
    id: root

    signal quitRequested

    Text {
        anchors.centerIn: parent
        text: qsTr("Pallo")
        textFormat: Text.PlainText
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Q && (event.modifiers & Qt.ControlModifier)) {
            event.accepted = true;
            root.quitRequested();
        }
    }
}
