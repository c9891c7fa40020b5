import QtQuick
import QtQuick.Layouts
import Pallo

// One proposed change of the review: a check box, the change's title and one line of what it does
// ("old → new" for a field, else the detail), on the selection fill when it is the keyboard
// highlight. Holds no state: a click anywhere on the row, or the assistive press, emits `toggled`.
// For assistive technology a list item that says its change and whether it is included, and that
// stands for the keyboard while highlighted (when `standsForFocus`): the keyboard stays with the
// screen, whose keys move the highlight, and a screen reader says each row the arrows reach, and
// the row again with its new state as Space flips it (the rows are made anew on every change).
Item {
    id: row

    required property string title
    // Empty for none (an added circle).
    property string detail
    // A field change: `oldValue` (when `hasOld`) struck through, an arrow, `newValue`.
    property bool isField: false
    property bool hasOld: false
    property string oldValue
    property string newValue
    property bool isChecked: false
    property bool isSelected: false
    property string accessibleLabel
    property string accessibleValue
    // The screen has the keyboard: the highlighted row is reported as holding it.
    property bool standsForFocus: false

    signal toggled

    // The most the title may take: the row less its padding, the check box and the spacing.
    readonly property real titleRoom: Math.max(0, width - 2 * Theme.row.padding - Theme.aiScreen.checkboxSize - 2 * Theme.aiScreen.spacing)

    objectName: "proposalRow"
    implicitHeight: Theme.aiScreen.rowHeight
    height: Theme.aiScreen.rowHeight
    Layout.fillWidth: true

    Accessible.role: Accessible.ListItem
    Accessible.name: qsTr("%1, %2").arg(accessibleLabel).arg(accessibleValue)
    Accessible.selected: isSelected
    AccessibleTraits.focused: isSelected && standsForFocus
    Accessible.onPressAction: row.toggled()

    SelectionFill {
        objectName: "proposalRowFill"
        anchors.fill: parent
        isSelected: row.isSelected
        animates: false
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.row.padding
        anchors.rightMargin: Theme.row.padding
        spacing: Theme.aiScreen.spacing

        Rectangle {
            objectName: "proposalCheckbox"
            Layout.preferredWidth: Theme.aiScreen.checkboxSize
            Layout.preferredHeight: Theme.aiScreen.checkboxSize
            radius: Theme.aiScreen.checkboxRadius
            color: row.isChecked ? Theme.accent : "transparent"
            border.width: row.isChecked ? 0 : Theme.pixel(Screen.devicePixelRatio)
            border.color: Theme.hairlineColor
            Accessible.ignored: true

            SymbolGlyph {
                anchors.centerIn: parent
                visible: row.isChecked
                name: "checkmark"
                size: Theme.aiScreen.checkmarkSize
                color: Theme.surface
            }
        }

        Text {
            objectName: "proposalTitle"
            text: row.title
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.textPrimary
            maximumLineCount: 1
            elide: Text.ElideRight
            // The title keeps its width; the detail gives way first, and the title is cut only
            // when it alone is wider than the row. Widths are whole pixels: the layout rounds a
            // fractional width down, which would cut a text that fits.
            Layout.preferredWidth: Math.min(Math.ceil(implicitWidth), row.titleRoom)
            Layout.minimumWidth: Layout.preferredWidth
            Layout.maximumWidth: Layout.preferredWidth
        }

        RowLayout {
            visible: row.isField
            spacing: Theme.aiScreen.detailSpacing
            Layout.fillWidth: true
            Layout.minimumWidth: 0

            Text {
                objectName: "proposalOld"
                text: row.hasOld ? row.oldValue : "—"
                textFormat: Text.PlainText
                font.pixelSize: Theme.body.pixelSize
                font.family: Theme.body.family
                font.weight: Theme.body.weight
                font.strikeout: row.hasOld
                color: Theme.textTertiary
                maximumLineCount: 1
                elide: Text.ElideRight
                // Whole pixels, as the title's.
                Layout.maximumWidth: Math.ceil(implicitWidth)
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
            Text {
                text: "→"
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.textTertiary
            }
            Text {
                objectName: "proposalNew"
                text: row.newValue
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.textSecondary
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
        }

        Text {
            objectName: "proposalDetail"
            visible: !row.isField
            text: row.detail
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.textSecondary
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: row.toggled()
    }
}
