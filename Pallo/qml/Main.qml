import QtQuick
import QtQuick.Window

Window {
    id: root

    width: 480
    height: 320
    visible: true
    title: qsTr("Pallo")

    StartView {
        anchors.fill: parent
        focus: true
        onQuitRequested: Qt.quit()
    }
}
