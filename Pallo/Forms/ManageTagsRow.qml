import QtQuick
import QtQuick.Layouts
import Pallo

// One circle of the circle manager: its colour dot, name and how many people use it, with Rename
// and Delete while selected; or, while it is renamed, the dot and the "New name" field. It reports
// clicks and edits through its signals; the screen hands them to its model.
Item {
    id: tagRow

    required property string rowID
    required property string name
    required property int colorIndex
    required property string subtitle
    required property bool isSelected
    required property bool isEditing
    property string editingName
    // The caps of the screen's rename and delete keys.
    property string renameKey
    property string deleteKey

    signal selectRequested
    signal renameRequested
    signal deleteRequested
    signal colorRequested
    signal renameEdited(string text)

    // Whether the keyboard is on the row's colour dot.
    readonly property bool dotHasFocus: listDot.activeFocus || editDot.activeFocus

    implicitHeight: Theme.form.managerRowHeight
    Layout.fillWidth: true

    // Gives the keyboard to the colour dot shown, with its ring (a row made anew for a new colour
    // keeps the keyboard where it was).
    function focusDot() {
        (isEditing ? editDot : listDot).forceActiveFocus(Qt.TabFocusReason);
    }

    component ColorDot: Item {
        id: dot

        property int colorIndex
        property string name

        signal clicked

        implicitWidth: Theme.row.glyphFrame
        implicitHeight: Theme.row.glyphFrame
        // No key of the screen changes a colour: the dot is a Tab stop, and Space presses it.
        activeFocusOnTab: true
        Keys.onSpacePressed: dot.clicked()
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Change the colour of circle %1").arg(dot.name)
        Accessible.focusable: true

        Rectangle {
            anchors.centerIn: parent
            width: Theme.row.dotSize
            height: Theme.row.dotSize
            radius: width / 2
            color: Theme.circleColors[Theme.circlePaletteIndex(dot.colorIndex)]
        }

        // Where the keyboard is, round the dot, while the keyboard brought the focus here.
        Rectangle {
            objectName: "dotFocusRing"
            visible: dot.FocusMark.shown
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: Theme.keycap.focusRingWidth
            border.color: Theme.focusRingColor
        }

        MouseArea {
            anchors.fill: parent
            onClicked: dot.clicked()
        }
    }

    MouseArea {
        anchors.fill: parent
        visible: !tagRow.isEditing
        onClicked: tagRow.selectRequested()
    }

    ListRow {
        objectName: "tagRow"
        visible: !tagRow.isEditing
        anchors.fill: parent
        title: tagRow.name
        subtitle: tagRow.subtitle
        isSelected: tagRow.isSelected
        rowHeight: Theme.form.managerRowHeight
        leading: ColorDot {
            id: listDot

            colorIndex: tagRow.colorIndex
            name: tagRow.name
            onClicked: tagRow.colorRequested()
        }
        trailing: Row {
            visible: tagRow.isSelected
            spacing: Theme.form.chipSpacing

            KeycapButton {
                objectName: "renameKey"
                title: qsTr("Rename")
                shortcut: tagRow.renameKey
                onClicked: tagRow.renameRequested()
            }

            KeycapButton {
                objectName: "deleteKey"
                title: qsTr("Delete")
                shortcut: tagRow.deleteKey
                isDestructive: true
                onClicked: tagRow.deleteRequested()
            }
        }
    }

    RowLayout {
        visible: tagRow.isEditing
        anchors.fill: parent
        anchors.leftMargin: Theme.form.fieldInset
        anchors.rightMargin: Theme.form.fieldInset
        spacing: Theme.form.renameSpacing

        ColorDot {
            id: editDot

            colorIndex: tagRow.colorIndex
            name: tagRow.name
            onClicked: tagRow.colorRequested()
        }

        FormField {
            id: renameField

            objectName: "renameField"
            label: qsTr("New name")
            text: tagRow.editingName
            onEdited: text => tagRow.renameEdited(text)
        }
    }

    Component.onCompleted: if (isEditing)
        renameField.focusField()
}
