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
            error: screen.model.showsURLError ? urlError.text : ""
            text: screen.model.url
            onEdited: text => screen.model.url = text
        }

        // A notification for assistive technology: Orca says one as it shows. The field is
        // described by it while it shows.
        Text {
            id: urlError

            objectName: "urlError"
            visible: screen.model.showsURLError
            text: qsTr("Enter a valid web address")
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.accent
            Accessible.role: Accessible.Notification
            AccessibleTraits.role: Accessible.Notification
            Accessible.name: text
        }
    }

    // The address's error said again when a save is refused for it: it showed while typing, and
    // the keys that asked to save would otherwise be answered by nothing. Shown for a moment, as
    // a notification; draws nothing.
    Item {
        id: refusedNotice

        visible: false
        width: 0
        height: 0
        Accessible.role: Accessible.Notification
        AccessibleTraits.role: Accessible.Notification
        Accessible.name: urlError.text
    }

    Connections {
        target: screen.model

        function onSaveRefused() {
            if (screen.model.showsURLError) {
                refusedNotice.visible = true;
                refusedNotice.visible = false;
            }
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

        // One keyboard stop (Tab reaches it): the arrows pick the previous or the next kind.
        FormChoiceChips {
            objectName: "kindChips"
            Layout.fillWidth: true
            chosen: screen.model.effectiveKind
            onPicked: kind => screen.model.pickValue(kind)
            onStepped: delta => screen.model.stepKind(delta)

            FormChoiceChip {
                value: 0
                title: "Instagram"
            }
            FormChoiceChip {
                value: 1
                title: "LinkedIn"
            }
            FormChoiceChip {
                value: 2
                title: "X"
            }
            FormChoiceChip {
                value: 3
                title: qsTr("Link")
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
