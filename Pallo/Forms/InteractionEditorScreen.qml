import QtQuick
import QtQuick.Layouts
import Pallo

// Edit memory: the text of one timeline entry, the cursor after it. Escape asks before leaving
// only once the text was changed.
FormScaffold {
    id: screen

    required property InteractionEditorViewModel model

    form: model
    saveKey: model.keyCap("save")
    cancelKey: model.keyCap("cancel")
    objectName: "interactionEditorScreen"
    title: qsTr("Edit memory")
    saveTitle: qsTr("Save")

    FormTextArea {
        objectName: "memoryText"
        label: qsTr("What should future-you remember?")
        minHeight: Theme.form.tallAreaHeight
        autofocus: true
        error: screen.model.error
        text: screen.model.text
        onEdited: text => screen.model.text = text
    }

    // A notification for assistive technology: Orca says one as it shows. The text is described
    // by it while it shows.
    Text {
        objectName: "memoryError"
        visible: screen.model.error !== ""
        Layout.fillWidth: true
        text: screen.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.footnote
        color: Theme.textPrimary
        Accessible.role: Accessible.Notification
        AccessibleTraits.role: Accessible.Notification
        Accessible.name: text
    }

    FormSaveKeycap {
        objectName: "saveKey"
        shortcut: screen.saveKey
        title: qsTr("Save")
        enabled: screen.model.canSave && !screen.model.isSaving
        onClicked: screen.model.startSave()
    }
}
