import QtQuick
import QtQuick.Layouts
import Pallo

// Log interaction: a kind, when it happened and what happened. Ctrl+Enter or "Log" saves.
FormScaffold {
    id: screen

    required property LogInteractionViewModel model

    form: model
    saveKey: model.keyCap("save")
    cancelKey: model.keyCap("cancel")

    objectName: "logInteractionForm"
    title: qsTr("Log interaction")
    saveTitle: qsTr("Log")

    ColumnLayout {
        spacing: Theme.form.labelSpacing
        Layout.fillWidth: true
        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("Kind")

        FormCaption {
            text: qsTr("Kind")
        }

        // One keyboard stop (Tab reaches it): the arrows pick the previous or the next kind.
        FormChoiceChips {
            objectName: "kindChips"
            Layout.fillWidth: true
            chosen: screen.model.kind
            onPicked: kind => screen.model.kind = kind
            onStepped: delta => screen.model.stepKind(delta)

            FormChoiceChip {
                value: 0
                title: qsTr("Note")
                systemImage: "note.text"
            }
            FormChoiceChip {
                value: 1
                title: qsTr("Met")
                systemImage: "person.2"
            }
            FormChoiceChip {
                value: 2
                title: qsTr("Message")
                systemImage: "message"
            }
            FormChoiceChip {
                value: 3
                title: qsTr("Call")
                systemImage: "phone"
            }
            FormChoiceChip {
                value: 4
                title: qsTr("Email")
                systemImage: "envelope"
            }
            FormChoiceChip {
                value: 5
                title: qsTr("Other")
                systemImage: "ellipsis"
            }
        }
    }

    ColumnLayout {
        spacing: Theme.form.labelSpacing
        Layout.fillWidth: true
        KeepInView.unit: true

        FormCaption {
            text: qsTr("When")
        }

        FormDateField {
            objectName: "whenField"
            label: qsTr("When")
            editor: screen.model.when
        }

        FormDateError {
            editor: screen.model.when
        }
    }

    FormTextArea {
        objectName: "whatHappened"
        label: qsTr("What happened")
        placeholder: qsTr("Coffee at Fern Café; she's moving teams in the spring")
        minHeight: Theme.form.shortAreaHeight
        autofocus: true
        text: screen.model.text
        onEdited: text => screen.model.text = text
    }

    FormSaveKeycap {
        objectName: "saveKey"
        shortcut: screen.saveKey
        title: qsTr("Log")
        enabled: screen.model.canSave && !screen.model.isSaving
        onClicked: screen.model.startSave()
    }
}
