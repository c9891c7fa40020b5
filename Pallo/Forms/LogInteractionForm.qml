import QtQuick
import QtQuick.Layouts
import Pallo

// Log interaction: a kind, when it happened and what happened. Ctrl+Enter or "Log" saves.
FormScaffold {
    id: screen

    required property LogInteractionViewModel model

    form: model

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

        FlowLayout {
            Layout.fillWidth: true
            spacing: Theme.form.chipSpacing
            rowSpacing: Theme.form.chipSpacing

            KeycapButton {
                objectName: "kindChip0"
                title: qsTr("Note")
                systemImage: "note.text"
                isSelected: screen.model.kind === 0
                onClicked: screen.model.kind = 0
            }
            KeycapButton {
                objectName: "kindChip1"
                title: qsTr("Met")
                systemImage: "person.2"
                isSelected: screen.model.kind === 1
                onClicked: screen.model.kind = 1
            }
            KeycapButton {
                objectName: "kindChip2"
                title: qsTr("Message")
                systemImage: "message"
                isSelected: screen.model.kind === 2
                onClicked: screen.model.kind = 2
            }
            KeycapButton {
                objectName: "kindChip3"
                title: qsTr("Call")
                systemImage: "phone"
                isSelected: screen.model.kind === 3
                onClicked: screen.model.kind = 3
            }
            KeycapButton {
                objectName: "kindChip4"
                title: qsTr("Email")
                systemImage: "envelope"
                isSelected: screen.model.kind === 4
                onClicked: screen.model.kind = 4
            }
            KeycapButton {
                objectName: "kindChip5"
                title: qsTr("Other")
                systemImage: "ellipsis"
                isSelected: screen.model.kind === 5
                onClicked: screen.model.kind = 5
            }
        }
    }

    ColumnLayout {
        spacing: Theme.form.labelSpacing
        Layout.fillWidth: true

        FormCaption {
            text: qsTr("When")
        }

        FormDateField {
            objectName: "whenField"
            label: qsTr("When")
            showsTime: true
            day: screen.model.day
            month: screen.model.month
            year: screen.model.year
            hour: screen.model.hour
            minute: screen.model.minute
            onPartsEdited: (day, month, year, hour, minute) => screen.model.setDateParts(day, month, year, hour, minute)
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
        title: qsTr("Log")
        enabled: screen.model.canSave && !screen.model.isSaving
        onClicked: screen.model.startSave()
    }
}
