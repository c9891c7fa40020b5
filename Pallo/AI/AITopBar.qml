import QtQuick
import QtQuick.Layouts
import Pallo

// The top bar of the AI screens (quick capture, enrich from text, the review), as the edit
// screens have it: the title, the AI activity indicator (a pulsing dot while the model works, then
// for a few seconds where the request was sent when it left this computer) and the Escape key
// badge.
Item {
    id: bar

    required property string title
    required property AIActivity activity
    // The cap of the screen's Escape key ("Esc").
    required property string escapeKey

    implicitHeight: Theme.aiScreen.topBarHeight
    Layout.fillWidth: true
    Layout.preferredHeight: Theme.aiScreen.topBarHeight

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.aiScreen.formPadding
        anchors.rightMargin: Theme.aiScreen.formPadding
        spacing: Theme.form.dateSpacing

        Text {
            objectName: "screenTitle"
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

        AIActivityIndicator {
            objectName: "aiActivity"
            activity: bar.activity
        }

        KeyBadge {
            text: bar.escapeKey
        }
    }
}
