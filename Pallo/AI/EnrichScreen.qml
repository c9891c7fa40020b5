import QtQuick
import Pallo

// Enrich from text: a pasted bio or signature about one known person; Extract sends it to the AI
// and opens the review of what it would change.
AITextFormLayout {
    objectName: "enrichScreen"
    label: qsTr("Paste text")
    placeholder: qsTr("A bio, an email signature, or a LinkedIn summary")
    note: qsTr("Pallo reads it and shows you what it would change.")
    textHeight: Theme.aiScreen.enrichTextHeight
}
