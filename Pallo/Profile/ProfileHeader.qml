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

    // Puts the keyboard focus on the person's name.
    function focusName() {
        nameText.forceActiveFocus();
    }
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

    // The lines are stacked by a positioner, not a nested layout: the name wraps at the width it
    // is given, and a layout nested in the row keeps the arrangement it made while the page was
    // still being sized (the name on two lines at a passing narrow width) when the lines' total
    // comes back to what it was, leaving the name two lines high and "Add to circle" under the
    // action strip. A Column places its lines from their heights each time one changes.
    Column {
        id: lines

        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: Math.max(nameText.implicitWidth, roleText.implicitWidth, schoolText.implicitWidth)
        spacing: Theme.profile.nameSpacing

        Text {
            id: nameText

            objectName: "profileName"
            width: lines.width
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
            // The page's heading, where the keyboard focus lands when the page opens.
            Accessible.role: Accessible.Heading
            Accessible.name: header.name
            Accessible.focusable: true
        }

        Text {
            id: roleText

            objectName: "roleLine"
            width: lines.width
            visible: header.roleLine !== ""
            text: header.roleLine
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Text {
            id: schoolText

            objectName: "schoolLine"
            width: lines.width
            visible: header.schoolLine !== ""
            text: header.schoolLine
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.textTertiary
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        // The circles row, below a gap of its own on top of the lines' spacing.
        Item {
            id: circlesSlot

            width: lines.width
            height: Theme.profile.circlesTop + (header.circles ? header.circles.implicitHeight : 0)
            visible: header.circles !== null
        }
    }

    function place() {
        if (circles) {
            circles.parent = circlesSlot;
            circles.anchors.left = circlesSlot.left;
            circles.anchors.right = circlesSlot.right;
            circles.anchors.bottom = circlesSlot.bottom;
        }
    }

    onCirclesChanged: place()
    Component.onCompleted: place()
}
