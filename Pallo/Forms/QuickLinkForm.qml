import QtQuick
import QtQuick.Layouts
import Pallo

// Add link / Edit link: the address, its kind (following the address until one is picked) and
// an optional title.
FormScaffold {
    id: screen

    required property QuickLinkFormViewModel model

    form: model
    saveKey: model.keyCap("save")
    cancelKey: model.keyCap("cancel")
    objectName: "quickLinkForm"
    title: model.isEditing ? qsTr("Edit link") : qsTr("Add link")
    saveTitle: qsTr("Save")

    ColumnLayout {
        spacing: Theme.form.labelSpacing
        Layout.fillWidth: true

        FormField {
            objectName: "urlField"
            label: qsTr("URL")
            placeholder: "instagram.com/name"
            autofocus: true
            text: screen.model.url
            onEdited: text => screen.model.url = text
        }

        Text {
            objectName: "urlError"
            visible: screen.model.showsURLError
            text: qsTr("Enter a valid web address")
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.accent
        }
    }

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
                title: "Instagram"
                isSelected: screen.model.effectiveKind === 0
                onClicked: screen.model.pickValue(0)
            }
            KeycapButton {
                objectName: "kindChip1"
                title: "LinkedIn"
                isSelected: screen.model.effectiveKind === 1
                onClicked: screen.model.pickValue(1)
            }
            KeycapButton {
                objectName: "kindChip2"
                title: "X"
                isSelected: screen.model.effectiveKind === 2
                onClicked: screen.model.pickValue(2)
            }
            KeycapButton {
                objectName: "kindChip3"
                title: qsTr("Link")
                isSelected: screen.model.effectiveKind === 3
                onClicked: screen.model.pickValue(3)
            }
        }
    }

    FormField {
        objectName: "titleField"
        label: qsTr("Title")
        placeholder: screen.model.titlePlaceholder
        text: screen.model.title
        onEdited: text => screen.model.title = text
    }

    FormSaveKeycap {
        objectName: "saveKey"
        shortcut: screen.saveKey
        title: qsTr("Save")
        enabled: screen.model.canSave && !screen.model.isSaving
        onClicked: screen.model.startSave()
    }
}
