import QtQuick
import QtQuick.Layouts
import Pallo

// Add a memory of a meeting that just ended: the event and its time, the memory, and the ways to
// settle the moment (save, only log that we met, it did not happen, stop the series). Ctrl+D is
// the model's own key, beside the form's Ctrl+Enter and Escape.
FormScaffold {
    id: screen

    required property MomentCaptureViewModel model

    form: model.formKeys
    saveKey: model.keyCap("save")
    cancelKey: model.keyCap("cancel")

    objectName: "momentCaptureScreen"
    title: qsTr("Add a memory")
    saveTitle: qsTr("Save memory")

    KeyHandler {
        router: screen.keys
        priority: KeyHandler.EditorPriority
        target: screen.model
    }

    ColumnLayout {
        spacing: Theme.form.labelSpacing
        Layout.fillWidth: true

        Text {
            objectName: "eventTitle"
            Layout.fillWidth: true
            text: screen.model.eventTitle
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.textPrimary
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "eventPerson"
            Layout.fillWidth: true
            visible: text !== ""
            text: screen.model.personLine
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "eventTime"
            Layout.fillWidth: true
            text: screen.model.timeLine
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    FormTextArea {
        objectName: "memoryText"
        label: qsTr("What should future-you remember?")
        placeholder: qsTr("A small detail worth keeping…")
        minHeight: Theme.form.tallAreaHeight
        autofocus: true
        text: screen.model.text
        onEdited: text => screen.model.text = text
    }

    Text {
        objectName: "errorLine"
        Layout.fillWidth: true
        visible: screen.model.hasError
        text: screen.model.error
        textFormat: Text.PlainText
        font: Theme.footnote
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Could not save. %1").arg(screen.model.error)
    }

    FormSaveKeycap {
        objectName: "saveKey"
        shortcut: screen.saveKey
        title: screen.model.isSaving ? qsTr("Saving…") : qsTr("Save memory")
        enabled: screen.model.canSave
        onClicked: screen.model.startSave(false)
    }

    ColumnLayout {
        spacing: 0
        // The quiet actions' titles line up with the column; their fills reach past it.
        Layout.leftMargin: -Theme.quietAction.horizontalPadding

        QuietAction {
            objectName: "logOnlyAction"
            title: qsTr("Just log that we met")
            enabled: !screen.model.isSaving
            onClicked: screen.model.startSave(true)
        }

        QuietAction {
            objectName: "dismissAction"
            title: qsTr("Didn’t happen")
            shortcut: screen.model.keyCap("dismiss")
            enabled: !screen.model.isSaving
            onClicked: screen.model.dismiss()
        }

        QuietAction {
            objectName: "stopSeriesAction"
            visible: screen.model.isRecurring
            title: qsTr("Stop suggesting this series")
            enabled: !screen.model.isSaving
            onClicked: screen.model.stopSeries()
        }
    }
}
