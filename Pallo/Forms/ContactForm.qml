import QtQuick
import QtQuick.Layouts
import Pallo

// New contact / Edit contact: the card's names, work and contact values, the record's details,
// links, about text and circles. Ctrl+Enter or "Save" saves; nothing is written before.
FormScaffold {
    id: screen

    required property ContactFormViewModel model

    form: model
    saveKey: model.keyCap("save")
    cancelKey: model.keyCap("cancel")
    objectName: "contactForm"
    title: model.isCreating ? qsTr("New contact") : qsTr("Edit contact")
    saveTitle: qsTr("Save")

    FormSectionLabel {
        text: qsTr("Contact")
    }

    FormRow {
        FormField {
            objectName: "givenNameField"
            label: qsTr("First name")
            autofocus: true
            text: screen.model.givenName
            onEdited: text => screen.model.givenName = text
        }

        FormField {
            objectName: "familyNameField"
            label: qsTr("Last name")
            text: screen.model.familyName
            onEdited: text => screen.model.familyName = text
        }
    }

    FormRow {
        FormField {
            objectName: "nicknameField"
            label: qsTr("Nickname")
            text: screen.model.nickname
            onEdited: text => screen.model.nickname = text
        }

        FormField {
            objectName: "companyField"
            label: qsTr("Company")
            text: screen.model.company
            onEdited: text => screen.model.company = text
        }
    }

    FormRow {
        FormField {
            objectName: "jobTitleField"
            label: qsTr("Job title")
            text: screen.model.jobTitle
            onEdited: text => screen.model.jobTitle = text
        }

        FormField {
            objectName: "emailField"
            label: qsTr("Email")
            placeholder: "name@example.com"
            text: screen.model.email
            onEdited: text => screen.model.email = text
        }
    }

    FormRow {
        FormField {
            objectName: "phoneField"
            label: qsTr("Phone")
            text: screen.model.phone
            onEdited: text => screen.model.phone = text
        }

        FormField {
            objectName: "messageHandleField"
            label: qsTr("Message handle")
            placeholder: qsTr("When it is not the phone")
            text: screen.model.messageHandle
            onEdited: text => screen.model.messageHandle = text
        }
    }

    FormSectionLabel {
        text: qsTr("Details")
    }

    FormRow {
        FormField {
            objectName: "schoolField"
            label: qsTr("School")
            text: screen.model.school
            onEdited: text => screen.model.school = text
        }

        FormField {
            objectName: "majorField"
            label: qsTr("Major")
            text: screen.model.major
            onEdited: text => screen.model.major = text
        }
    }

    FormRow {
        FormField {
            objectName: "graduationYearField"
            label: qsTr("Graduation year")
            placeholder: "2027"
            text: screen.model.graduationYear
            onEdited: text => screen.model.graduationYear = text
        }

        FormField {
            objectName: "teamField"
            label: qsTr("Team")
            text: screen.model.team
            onEdited: text => screen.model.team = text
        }
    }

    FormRow {
        FormField {
            objectName: "workLocationField"
            label: qsTr("Work location")
            text: screen.model.workLocation
            onEdited: text => screen.model.workLocation = text
        }

        FormField {
            objectName: "howWeMetField"
            label: qsTr("How we met")
            text: screen.model.howWeMet
            onEdited: text => screen.model.howWeMet = text
        }
    }

    FormRow {
        FormField {
            objectName: "mutualsField"
            label: qsTr("Mutual connections")
            text: screen.model.mutuals
            onEdited: text => screen.model.mutuals = text
        }

        FormField {
            objectName: "hometownField"
            label: qsTr("Hometown")
            text: screen.model.hometown
            onEdited: text => screen.model.hometown = text
        }
    }

    FormRow {
        FormField {
            objectName: "currentCityField"
            label: qsTr("Current city")
            text: screen.model.currentCity
            onEdited: text => screen.model.currentCity = text
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
    }

    ColumnLayout {
        objectName: "birthdayBlock"
        spacing: Theme.form.labelSpacing
        KeepInView.unit: true
        Layout.fillWidth: true

        FormCaption {
            text: qsTr("Birthday")
        }

        // "Add birthday" and "Clear" replace each other; pressed from the keyboard, the keyboard
        // goes on to what takes the pressed button's place (the day, "Add birthday").
        KeycapButton {
            id: addBirthday

            objectName: "addBirthday"
            visible: !screen.model.hasBirthday
            title: qsTr("Add birthday")
            systemImage: "gift"
            onClicked: {
                const fromKeyboard = activeFocus;
                screen.model.hasBirthday = true;
                if (fromKeyboard)
                    birthdayField.focusFirstPart();
            }
        }

        RowLayout {
            visible: screen.model.hasBirthday
            spacing: Theme.form.dateSpacing

            FormDateField {
                id: birthdayField

                objectName: "birthdayField"
                label: qsTr("Birthday")
                editor: screen.model.birthdayField
            }

            KeycapButton {
                objectName: "yearUnknown"
                title: qsTr("Year unknown")
                isOn: screen.model.birthdayYearUnknown
                AccessibleTraits.role: Accessible.CheckBox
                AccessibleTraits.checkable: true
                AccessibleTraits.checked: isOn
                onClicked: screen.model.birthdayYearUnknown = !screen.model.birthdayYearUnknown
            }

            KeycapButton {
                objectName: "clearBirthday"
                title: qsTr("Clear")
                onClicked: {
                    const fromKeyboard = activeFocus;
                    screen.model.hasBirthday = false;
                    if (fromKeyboard)
                        addBirthday.forceActiveFocus(Qt.TabFocusReason);
                }
            }
        }

        FormDateError {
            visible: screen.model.hasBirthday && editor.error !== ""
            editor: screen.model.birthdayField
        }
    }

    FormSectionLabel {
        text: qsTr("Links")
    }

    FormField {
        objectName: "findMyURLField"
        label: qsTr("Location link")
        placeholder: "https://www.icloud.com/find"
        text: screen.model.findMyURL
        onEdited: text => screen.model.findMyURL = text
    }

    FormField {
        objectName: "gmailTemplateField"
        label: qsTr("Web-mail template")
        placeholder: "https://mail.google.com/mail/?view=cm&to={email}"
        text: screen.model.gmailTemplate
        onEdited: text => screen.model.gmailTemplate = text
    }

    FormSectionLabel {
        text: qsTr("About")
    }

    FormTextArea {
        objectName: "aboutField"
        label: qsTr("About")
        showsLabel: false
        placeholder: qsTr("What is worth remembering")
        minHeight: Theme.form.shortAreaHeight
        text: screen.model.about
        onEdited: text => screen.model.about = text
    }

    FormSectionLabel {
        text: qsTr("Circles")
    }

    FormField {
        objectName: "tagsTextField"
        label: qsTr("Circles")
        showsLabel: false
        placeholder: qsTr("work, school")
        text: screen.model.tagsText
        onEdited: text => screen.model.tagsText = text
    }

    FormSaveKeycap {
        objectName: "saveKey"
        shortcut: screen.saveKey
        title: qsTr("Save")
        enabled: screen.model.canSave && !screen.model.isSaving
        onClicked: screen.model.startSave()
    }
}
