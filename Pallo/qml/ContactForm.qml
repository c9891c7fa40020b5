import QtQuick
import QtQuick.Layouts
import Pallo

// New contact / Edit contact: the card's names, work and contact values, the record's details,
// links, about text and circles. Ctrl+Enter or "Save" saves; nothing is written before.
FormScaffold {
    id: screen

    required property ContactFormViewModel model

    form: model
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
            text: screen.model.values.givenName
            onEdited: text => screen.model.setValue("givenName", text)
        }

        FormField {
            objectName: "familyNameField"
            label: qsTr("Last name")
            text: screen.model.values.familyName
            onEdited: text => screen.model.setValue("familyName", text)
        }
    }

    FormRow {
        FormField {
            objectName: "nicknameField"
            label: qsTr("Nickname")
            text: screen.model.values.nickname
            onEdited: text => screen.model.setValue("nickname", text)
        }

        FormField {
            objectName: "companyField"
            label: qsTr("Company")
            text: screen.model.values.company
            onEdited: text => screen.model.setValue("company", text)
        }
    }

    FormRow {
        FormField {
            objectName: "jobTitleField"
            label: qsTr("Job title")
            text: screen.model.values.jobTitle
            onEdited: text => screen.model.setValue("jobTitle", text)
        }

        FormField {
            objectName: "emailField"
            label: qsTr("Email")
            placeholder: "name@example.com"
            text: screen.model.values.email
            onEdited: text => screen.model.setValue("email", text)
        }
    }

    FormRow {
        FormField {
            objectName: "phoneField"
            label: qsTr("Phone")
            text: screen.model.values.phone
            onEdited: text => screen.model.setValue("phone", text)
        }

        FormField {
            objectName: "messageHandleField"
            label: qsTr("Message handle")
            placeholder: qsTr("When it is not the phone")
            text: screen.model.values.messageHandle
            onEdited: text => screen.model.setValue("messageHandle", text)
        }
    }

    FormSectionLabel {
        text: qsTr("Details")
    }

    FormRow {
        FormField {
            objectName: "schoolField"
            label: qsTr("School")
            text: screen.model.values.school
            onEdited: text => screen.model.setValue("school", text)
        }

        FormField {
            objectName: "majorField"
            label: qsTr("Major")
            text: screen.model.values.major
            onEdited: text => screen.model.setValue("major", text)
        }
    }

    FormRow {
        FormField {
            objectName: "graduationYearField"
            label: qsTr("Graduation year")
            placeholder: "2027"
            text: screen.model.values.graduationYear
            onEdited: text => screen.model.setValue("graduationYear", text)
        }

        FormField {
            objectName: "teamField"
            label: qsTr("Team")
            text: screen.model.values.team
            onEdited: text => screen.model.setValue("team", text)
        }
    }

    FormRow {
        FormField {
            objectName: "workLocationField"
            label: qsTr("Work location")
            text: screen.model.values.workLocation
            onEdited: text => screen.model.setValue("workLocation", text)
        }

        FormField {
            objectName: "howWeMetField"
            label: qsTr("How we met")
            text: screen.model.values.howWeMet
            onEdited: text => screen.model.setValue("howWeMet", text)
        }
    }

    FormRow {
        FormField {
            objectName: "mutualsField"
            label: qsTr("Mutual connections")
            text: screen.model.values.mutuals
            onEdited: text => screen.model.setValue("mutuals", text)
        }

        FormField {
            objectName: "hometownField"
            label: qsTr("Hometown")
            text: screen.model.values.hometown
            onEdited: text => screen.model.setValue("hometown", text)
        }
    }

    FormRow {
        FormField {
            objectName: "currentCityField"
            label: qsTr("Current city")
            text: screen.model.values.currentCity
            onEdited: text => screen.model.setValue("currentCity", text)
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
    }

    ColumnLayout {
        objectName: "birthdayBlock"
        spacing: Theme.form.labelSpacing
        Layout.fillWidth: true

        FormCaption {
            text: qsTr("Birthday")
        }

        KeycapButton {
            objectName: "addBirthday"
            visible: !screen.model.hasBirthday
            title: qsTr("Add birthday")
            systemImage: "gift"
            onClicked: screen.model.hasBirthday = true
        }

        RowLayout {
            visible: screen.model.hasBirthday
            spacing: Theme.form.dateSpacing

            FormDateField {
                objectName: "birthdayField"
                label: qsTr("Birthday")
                showsYear: !screen.model.birthdayYearUnknown
                day: screen.model.birthdayDay
                month: screen.model.birthdayMonth
                year: screen.model.birthdayYear
                onPartsEdited: (day, month, year) => screen.model.setBirthdayParts(day, month, year)
            }

            KeycapButton {
                objectName: "yearUnknown"
                title: qsTr("Year unknown")
                isSelected: screen.model.birthdayYearUnknown
                onClicked: screen.model.birthdayYearUnknown = !screen.model.birthdayYearUnknown
            }

            KeycapButton {
                objectName: "clearBirthday"
                title: qsTr("Clear")
                onClicked: screen.model.hasBirthday = false
            }
        }
    }

    FormSectionLabel {
        text: qsTr("Links")
    }

    FormField {
        objectName: "findMyURLField"
        label: qsTr("Location link")
        placeholder: "https://www.icloud.com/find"
        text: screen.model.values.findMyURL
        onEdited: text => screen.model.setValue("findMyURL", text)
    }

    FormField {
        objectName: "gmailTemplateField"
        label: qsTr("Web-mail template")
        placeholder: "https://mail.google.com/mail/?view=cm&to={email}"
        text: screen.model.values.gmailTemplate
        onEdited: text => screen.model.setValue("gmailTemplate", text)
    }

    FormSectionLabel {
        text: qsTr("About")
    }

    FormTextArea {
        objectName: "aboutField"
        label: qsTr("About")
        placeholder: qsTr("What is worth remembering")
        minHeight: Theme.form.shortAreaHeight
        text: screen.model.values.about
        onEdited: text => screen.model.setValue("about", text)
    }

    FormSectionLabel {
        text: qsTr("Circles")
    }

    FormField {
        objectName: "tagsTextField"
        label: qsTr("Circles")
        placeholder: qsTr("work, school")
        text: screen.model.values.tagsText
        onEdited: text => screen.model.setValue("tagsText", text)
    }

    FormSaveKeycap {
        objectName: "saveKey"
        title: qsTr("Save")
        enabled: screen.model.canSave && !screen.model.isSaving
        onClicked: screen.model.startSave()
    }
}
