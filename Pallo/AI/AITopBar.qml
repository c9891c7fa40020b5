import QtQuick
import QtQuick.Layouts
import Pallo

// The top bar of the AI screens: the title and, while the model works, a small pulsing dot (a
// minimal activity mark; it stands still under reduce motion).
Item {
    id: bar

    required property string title
    property bool isWorking: false

    implicitHeight: Theme.aiScreen.topBarHeight
    Layout.fillWidth: true
    Layout.preferredHeight: Theme.aiScreen.topBarHeight

    Text {
        objectName: "screenTitle"
        anchors.left: parent.left
        anchors.right: busy.left
        anchors.leftMargin: Theme.aiScreen.formPadding
        anchors.rightMargin: Theme.aiScreen.spacing
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.textPrimary
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.Heading
        Accessible.name: bar.title
    }

    Rectangle {
        id: busy

        objectName: "busyDot"
        anchors.right: parent.right
        anchors.rightMargin: Theme.aiScreen.formPadding
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.aiScreen.busyDotSize
        height: width
        radius: width / 2
        color: Theme.accent
        visible: bar.isWorking
        Accessible.role: Accessible.Indicator
        Accessible.name: qsTr("Working")

        SequentialAnimation on opacity {
            running: busy.visible && !Theme.reduceMotion
            loops: Animation.Infinite
            NumberAnimation {
                from: 1
                to: 0.3
                duration: Theme.aiScreen.busyPulse
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                from: 0.3
                to: 1
                duration: Theme.aiScreen.busyPulse
                easing.type: Easing.InOutQuad
            }
        }
    }
}
