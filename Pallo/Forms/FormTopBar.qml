import QtQuick
import QtQuick.Layouts
import Pallo

// The top bar of an edit screen: its title at the leading edge and the Escape key badge at the
// trailing edge, 44 high with 20 at each side.
Item {
    id: bar

    property string title
    // The cap of the screen's Escape key ("Esc").
    required property string escapeKey

    implicitHeight: Theme.form.topBarHeight
    Layout.fillWidth: true
    Layout.preferredHeight: Theme.form.topBarHeight

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.form.margin
        anchors.rightMargin: Theme.form.margin
        spacing: Theme.form.dateSpacing

        Text {
            objectName: "formTitle"
            Layout.fillWidth: true
            text: bar.title
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.Heading
            Accessible.name: bar.title
        }

        KeyBadge {
            text: bar.escapeKey
        }
    }
}
