import QtQuick
import QtQuick.Layouts
import Pallo

// Quick capture: a note about something that just happened, for the route's person (shown above
// the note) or for nobody in particular; Parse sends it to the AI and opens the review.
AITextFormLayout {
    id: screen

    readonly property CaptureViewModel captureModel: model as CaptureViewModel

    objectName: "captureScreen"
    label: qsTr("What happened?")
    placeholder: qsTr("Ran into Maya at the AI meetup — she just joined Lumen on their infra team.")
    note: qsTr("Pallo turns this into profile updates you can review.")
    textHeight: Theme.aiScreen.captureTextHeight
    header: captureModel && captureModel.hasPerson ? personRow : null

    RowLayout {
        id: personRow

        objectName: "capturePerson"
        width: parent ? parent.width : implicitWidth
        visible: screen.header === personRow
        spacing: Theme.aiScreen.spacing
        implicitHeight: Theme.aiScreen.avatarSize
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Capturing for %1").arg((screen.captureModel ? screen.captureModel.personName : ""))

        Avatar {
            name: (screen.captureModel ? screen.captureModel.personName : "")
            size: Theme.aiScreen.avatarSize
            Layout.preferredWidth: Theme.aiScreen.avatarSize
            Layout.preferredHeight: Theme.aiScreen.avatarSize
        }
        Text {
            Layout.fillWidth: true
            text: (screen.captureModel ? screen.captureModel.personName : "")
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
