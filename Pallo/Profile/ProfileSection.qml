import QtQuick
import QtQuick.Layouts
import Pallo

// The titled frame of every section of the person page: a hairline, the heading row with an
// optional accessory at its trailing end (`trailing`, declared in place), then the body (the
// children). It brings its own space above it, so the page stacks sections without spacing.
ColumnLayout {
    id: section

    required property string title
    property Item trailing: null
    default property alias content: body.data

    spacing: 0
    Layout.fillWidth: true
    Layout.topMargin: Theme.profile.sectionTop
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Hairline {
        Layout.leftMargin: Theme.profile.sectionInset
        Layout.rightMargin: Theme.profile.sectionInset
    }

    RowLayout {
        id: heading

        Layout.fillWidth: true
        Layout.topMargin: Theme.profile.headingTop
        Layout.leftMargin: Theme.profile.sectionInset
        Layout.rightMargin: Theme.profile.headingTrailing
        Layout.preferredHeight: Theme.profile.headingHeight
        spacing: Theme.profile.headingSpacing

        Text {
            objectName: "sectionTitle"
            Layout.fillWidth: true
            text: section.title
            textFormat: Text.PlainText
            font: Theme.captionMedium
            color: Theme.textSecondary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: section.title
        }

        Item {
            id: trailingSlot

            Layout.alignment: Qt.AlignVCenter
            visible: section.trailing !== null && section.trailing.visible
            implicitWidth: section.trailing ? section.trailing.implicitWidth : 0
            implicitHeight: section.trailing ? section.trailing.implicitHeight : 0
        }
    }

    ColumnLayout {
        id: body

        Layout.fillWidth: true
        Layout.topMargin: Theme.profile.contentTop
        spacing: 0
    }

    function place() {
        if (trailing) {
            trailing.parent = trailingSlot;
            trailing.anchors.centerIn = trailingSlot;
        }
    }

    onTrailingChanged: place()
    Component.onCompleted: place()
}
