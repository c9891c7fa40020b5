import QtQuick
import QtQuick.Controls.Basic

// Content for tests of the panel window alone: one text field that takes the keyboard focus.
FocusScope {
    property alias query: field.text

    TextField {
        id: field

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        focus: true
    }
}
