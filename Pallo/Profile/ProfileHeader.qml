pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The top of the person page: the photo (with its controls while the pointer is over it), the
// name, the role and school lines and the circles row (`circles`, declared in place). Draws
// nothing when the person is gone (`hasProfile` false). `photoCaps` is the page's model with the
// roles action, title and accessibility; a cap emits `run(action)`.
RowLayout {
    id: header

    property bool hasProfile: true
    property string name
    property var photo
    // Empty for none.
    property string roleLine
    property string schoolLine
    property ProfileListModel photoCaps
    property Item circles: null
    property bool isHoveringPhoto: false

    signal run(string action)

    visible: hasProfile
    Layout.fillWidth: true
    Layout.leftMargin: Theme.profile.sectionInset
    Layout.rightMargin: Theme.profile.sectionInset
    spacing: Theme.profile.headerSpacing

    Item {
        id: photoBox

        objectName: "photo"
        Layout.alignment: Qt.AlignTop
        implicitWidth: Theme.profile.photoSize
        implicitHeight: Theme.profile.photoSize
        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("Photo of %1").arg(header.name)

        Avatar {
            anchors.fill: parent
            size: Theme.profile.photoSize
            imageData: header.photo ?? new ArrayBuffer(0)
            name: header.name
        }

        HoverHandler {
            onHoveredChanged: header.isHoveringPhoto = hovered
        }

        Rectangle {
            objectName: "photoOverlay"
            anchors.fill: parent
            radius: width / 2
            color: Theme.photoScrim
            opacity: header.isHoveringPhoto ? 1 : 0
            visible: opacity > 0

            Behavior on opacity {
                enabled: !Theme.reduceMotion

                NumberAnimation {
                    duration: Theme.hoverDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeOut
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: Theme.profile.nameSpacing

                Repeater {
                    model: header.photoCaps

                    MiniCap {
                        required property var model

                        objectName: "photoCap"
                        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                        title: model.title
                        accessibility: model.accessibility
                        onClicked: header.run(model.action)
                    }
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: Theme.profile.nameSpacing

        Text {
            objectName: "profileName"
            Layout.fillWidth: true
            text: header.name
            textFormat: Text.PlainText
            font.family: Theme.title.family
            font.pixelSize: Theme.title.pixelSize
            font.weight: Theme.title.weight
            font.letterSpacing: Theme.profile.nameTracking
            color: Theme.textPrimary
            // The page's leading edge whatever the script of the name.
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Text {
            objectName: "roleLine"
            Layout.fillWidth: true
            visible: header.roleLine !== ""
            text: header.roleLine
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Text {
            objectName: "schoolLine"
            Layout.fillWidth: true
            visible: header.schoolLine !== ""
            text: header.schoolLine
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.textTertiary
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Item {
            id: circlesSlot

            Layout.fillWidth: true
            Layout.topMargin: Theme.profile.circlesTop
            visible: header.circles !== null
            implicitHeight: header.circles ? header.circles.implicitHeight : 0
        }
    }

    function place() {
        if (circles) {
            circles.parent = circlesSlot;
            circles.anchors.left = circlesSlot.left;
            circles.anchors.right = circlesSlot.right;
        }
    }

    onCirclesChanged: place()
    Component.onCompleted: place()
}
