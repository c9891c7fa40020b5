import QtQuick
import QtQuick.Layouts
import Pallo

// A labelled row of a settings section: the label at the leading edge, the control at the trailing one.
RowLayout {
    id: row

    property string label
    default property alias control: slot.data

    Layout.fillWidth: true
    spacing: Theme.settings.rowSpacing

    Text {
        Layout.fillWidth: true
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.body
        color: Theme.textPrimary
    }

    Item {
        id: slot

        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
