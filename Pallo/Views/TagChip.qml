import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Pallo

// One circle of a person: its name in the circle's colour on a tinted pill, at most 220 wide, with
// a remove control while `showsRemove`. Knows nothing of people; emits `removeRequested`.
Item {
    id: chip

    required property string name
    required property color tint
    property bool showsRemove: false

    signal removeRequested

    implicitWidth: Math.min(Theme.profile.chipMaxWidth, row.implicitWidth + 2 * Theme.profile.chipHorizontal)
    implicitHeight: row.implicitHeight + 2 * Theme.profile.chipVertical

    Rectangle {
        objectName: "chipFill"
        anchors.fill: parent
        radius: Theme.profile.chipRadius
        color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, chip.tint.a * Theme.profile.chipFillOpacity)
        border.width: Theme.pixel(Screen.devicePixelRatio)
        border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, chip.tint.a * Theme.profile.chipLineOpacity)
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: Theme.profile.chipHorizontal
        anchors.rightMargin: Theme.profile.chipHorizontal
        spacing: Theme.profile.chipInnerSpacing

        Text {
            objectName: "chipName"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            text: chip.name
            textFormat: Text.PlainText
            font: Theme.chip
            color: chip.tint
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        PressFeedback {
            objectName: "chipRemove"
            visible: chip.showsRemove
            Layout.preferredWidth: Theme.profile.removeFrame
            Layout.preferredHeight: Theme.profile.removeFrame
            // Takes no more height than the text: the frame overhangs above and below.
            Layout.topMargin: -(Theme.profile.removeFrame - Theme.profile.removeSymbol) / 2
            Layout.bottomMargin: -(Theme.profile.removeFrame - Theme.profile.removeSymbol) / 2
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Remove from circle %1").arg(chip.name)
            background: null
            contentItem: SymbolGlyph {
                name: "xmark.circle.fill"
                size: Theme.profile.removeSymbol * Theme.fontScale
                color: chip.tint
            }
            onClicked: chip.removeRequested()
        }
    }
}
