import QtQuick
import QtQuick.Layouts
import Pallo

// A divider as thick as the panel's border (one logical pixel of whole device pixels) along `axis`,
// taking the length its container offers. Strong under increased contrast. Hidden from
// accessibility.
Rectangle {
    id: line

    property int axis: Qt.Horizontal
    readonly property real thickness: Theme.hairlineWidth(Screen.devicePixelRatio)

    implicitWidth: axis === Qt.Vertical ? thickness : 0
    implicitHeight: axis === Qt.Horizontal ? thickness : 0
    color: Theme.hairlineColor
    Layout.fillWidth: axis === Qt.Horizontal
    Layout.fillHeight: axis === Qt.Vertical
    Layout.maximumWidth: axis === Qt.Vertical ? thickness : Infinity
    Layout.maximumHeight: axis === Qt.Horizontal ? thickness : Infinity
    Accessible.ignored: true
}
