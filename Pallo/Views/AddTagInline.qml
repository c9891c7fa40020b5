pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Pallo

// The inline circle chooser ("Add to a circle"): a field for a circle's name over the circles the
// person lacks that match it, and a row creating a new circle. Its keys (arrows, Return, Escape)
// are the chooser's, registered with `keys` while it is on screen; clicking a row chooses it.
ColumnLayout {
    id: chooserView

    required property CircleChooser chooser
    required property KeyEventRouter keys

    spacing: Theme.chooser.spacing
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Add to a circle")

    function focusField() {
        field.forceActiveFocus();
    }

    KeyHandler {
        router: chooserView.keys
        priority: KeyHandler.EditorPriority
        target: chooserView.chooser
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.chooser.fieldPadding
        Layout.rightMargin: Theme.chooser.fieldPadding
        Layout.bottomMargin: Theme.chooser.fieldBottomPadding
        spacing: Theme.chooser.spacing

        Text {
            text: qsTr("New circle")
            textFormat: Text.PlainText
            font: Theme.captionMedium
            color: Theme.textSecondary
        }

        TextField {
            id: field

            objectName: "circleField"
            Layout.fillWidth: true
            text: chooserView.chooser.query
            placeholderText: qsTr("Type a circle")
            placeholderTextColor: Theme.textTertiary
            font: Theme.body
            color: Theme.textPrimary
            selectionColor: Theme.accentSoft
            selectedTextColor: Theme.textPrimary
            background: null
            padding: 0
            leftPadding: 0
            rightPadding: 0
            Accessible.name: qsTr("New circle")
            onTextEdited: chooserView.chooser.query = text
            Component.onCompleted: forceActiveFocus()
        }

        Hairline {
        }
    }

    Repeater {
        model: chooserView.chooser.choices

        ListRow {
            id: choiceRow

            required property var modelData
            required property int index

            objectName: "choiceRow"
            title: modelData.title
            isSelected: choiceRow.index === chooserView.chooser.highlight
            rowHeight: Theme.chooser.rowHeight
            Accessible.role: Accessible.Button

            leading: Item {
                implicitWidth: Theme.row.glyphFrame
                implicitHeight: Theme.row.glyphFrame
                Accessible.ignored: true

                Rectangle {
                    objectName: "circleDot"
                    anchors.centerIn: parent
                    width: Theme.row.dotSize
                    height: Theme.row.dotSize
                    radius: width / 2
                    color: Theme.circleColors[Theme.circlePaletteIndex(choiceRow.modelData.colorIndex)]
                }
            }

            TapHandler {
                onTapped: chooserView.chooser.choose(choiceRow.index)
            }
        }
    }
}
