pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// The proposal review: where the proposal came from and its summary, the person it is for (or a
// picker asking who), and one row per proposed change with its check box. Driven from the
// keyboard by the model (arrows, Space, Ctrl+A, Enter, Escape); clicks choose a person or flip a
// change. Nothing is written before Apply. The highlighted row is kept in view.
//
// For assistive technology the screen is a panel named by its title, the changes a list whose
// highlighted row stands for the keyboard once a person is chosen (each says its change and
// whether it is included). The keyboard itself stays with the screen, whose keys move the
// highlight.
FocusScope {
    id: screen

    required property ProposalReviewViewModel model
    required property KeyEventRouter keys

    objectName: "proposalReviewScreen"
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Review changes")

    // Whether the highlighted change is reported as holding the keyboard: once the screen has it,
    // told after the screen's own arrival so that a screen reader says the screen, then the change.
    property bool rowsHaveKeyboard: false

    onActiveFocusChanged: Qt.callLater(() => screen.rowsHaveKeyboard = screen.activeFocus) // qmllint disable type

    // The person the picker's keys would choose, said as typing or the arrows change it ("Grace
    // Hopper, 1 of 2"): the field keeps the keyboard, as a name is typed spaces and all, so the
    // highlighted person is told as a notification rather than by moving the keyboard to it.
    function sayPickedPerson() {
        if (!personField.activeFocus || screen.model.hasPersonID)
            return;
        const people = screen.model.people;
        let sentence = "";
        for (let i = 0; i < people.length; ++i) {
            if (people[i].isSelected)
                sentence = qsTr("%1, %2 of %3").arg(people[i].name).arg(i + 1).arg(people.length);
        }
        if (sentence === "" && personField.text.trim() !== "")
            sentence = qsTr("No matches");
        if (sentence !== pickedNotice.text)
            pickedNotice.say(sentence);
    }

    Connections {
        target: screen.model

        function onPeopleChanged() {
            Qt.callLater(screen.sayPickedPerson); // qmllint disable type
        }
    }

    SpokenNotice {
        id: pickedNotice

        objectName: "pickedPersonNotice"
    }

    KeyHandler {
        router: screen.keys
        priority: KeyHandler.EditorPriority
        target: screen.model
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AITopBar {
            title: qsTr("Review changes")
            activity: screen.model.activity
            escapeKey: screen.model.keyCap("close")
        }

        Hairline {
            Layout.fillWidth: true
        }

        Flickable {
            id: scroller

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 2 * Theme.aiScreen.reviewVerticalPadding
            boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
            KeepInView.followsFocus: true

            ColumnLayout {
                id: column

                x: Theme.aiScreen.reviewPadding
                y: Theme.aiScreen.reviewVerticalPadding
                width: scroller.width - 2 * Theme.aiScreen.reviewPadding
                spacing: Theme.aiScreen.reviewSpacing

                // Where the proposal came from, and its summary.
                RowLayout {
                    objectName: "provenance"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.aiScreen.sectionInset
                    Layout.rightMargin: Theme.aiScreen.sectionInset
                    spacing: Theme.aiScreen.spacing
                    Accessible.role: Accessible.StaticText
                    Accessible.name: screen.model.provenanceLine + ", " + screen.model.summary

                    IconGlyph {
                        Layout.alignment: Qt.AlignTop
                        systemName: screen.model.provenanceSymbol
                        size: Theme.aiScreen.provenanceSymbolSize
                        tint: Theme.textSecondary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 1

                        Text {
                            objectName: "provenanceLine"
                            text: screen.model.provenanceLine
                            textFormat: Text.PlainText
                            font: Theme.captionMedium
                            color: Theme.textSecondary
                        }
                        Text {
                            objectName: "summary"
                            Layout.fillWidth: true
                            text: screen.model.summary
                            textFormat: Text.PlainText
                            font: Theme.body
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }

                // Nothing to review.
                ColumnLayout {
                    objectName: "emptyState"
                    visible: screen.model.isEmpty
                    Layout.leftMargin: Theme.aiScreen.sectionInset
                    Layout.rightMargin: Theme.aiScreen.sectionInset
                    spacing: Theme.aiScreen.reviewSpacing

                    Text {
                        text: qsTr("Nothing new to add.")
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.textSecondary
                    }
                    KeycapButton {
                        title: qsTr("Close")
                        shortcut: screen.model.keyCap("close")
                        onClicked: screen.model.close()
                    }
                }

                // The person the changes are for.
                RowLayout {
                    objectName: "reviewPerson"
                    visible: !screen.model.isEmpty && screen.model.showsPerson
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.aiScreen.sectionInset
                    Layout.rightMargin: Theme.aiScreen.sectionInset
                    spacing: Theme.aiScreen.spacing
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Changes for %1").arg(screen.model.personName)

                    Avatar {
                        name: screen.model.personName
                        size: Theme.aiScreen.avatarSize
                        Layout.preferredWidth: Theme.aiScreen.avatarSize
                        Layout.preferredHeight: Theme.aiScreen.avatarSize
                    }
                    Text {
                        Layout.fillWidth: true
                        text: screen.model.personName
                        textFormat: Text.PlainText
                        font: Theme.bodyMedium
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                // Or the picker that asks who.
                ColumnLayout {
                    objectName: "personPicker"
                    visible: !screen.model.isEmpty && !screen.model.showsPerson
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.aiScreen.sectionInset
                    Layout.rightMargin: Theme.aiScreen.sectionInset
                    spacing: Theme.aiScreen.reviewSpacing

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.aiScreen.fieldLabelSpacing

                        Text {
                            text: qsTr("Person")
                            textFormat: Text.PlainText
                            font: Theme.label
                            color: Theme.textSecondary
                        }
                        TextField {
                            id: personField

                            objectName: "personField"
                            Layout.fillWidth: true
                            focus: visible
                            font: Theme.body
                            color: Theme.textPrimary
                            placeholderText: qsTr("Who was this about?")
                            placeholderTextColor: Theme.textTertiary
                            selectionColor: Theme.selectionFill
                            selectedTextColor: Theme.textPrimary
                            padding: Theme.aiScreen.fieldPadding
                            text: screen.model.personQuery
                            onTextEdited: screen.model.personQuery = text
                            // Arriving, the person the name already found.
                            onActiveFocusChanged: if (activeFocus)
                                Qt.callLater(screen.sayPickedPerson) // qmllint disable type
                            Accessible.name: qsTr("Person")
                            // While empty, what to type.
                            Accessible.description: text === "" ? placeholderText : ""
                            background: Rectangle {
                                radius: Theme.aiScreen.fieldRadius
                                color: Theme.cardFill
                                border.width: Theme.pixel(Screen.devicePixelRatio)
                                border.color: personField.activeFocus ? Theme.focusRingColor : Theme.cardBorderColor
                            }
                        }
                    }

                    Repeater {
                        model: screen.model.people

                        ListRow {
                            id: personRow

                            required property var modelData
                            required property int index

                            objectName: "personResult"
                            title: modelData.name
                            subtitle: modelData.subtitle
                            isSelected: modelData.isSelected
                            KeepInView.selected: isSelected
                            rowHeight: Theme.aiScreen.rowHeight
                            leading: Avatar {
                                name: personRow.modelData.name
                                size: Theme.aiScreen.avatarSize
                            }
                            trailing: KeyBadge {
                                visible: personRow.isSelected
                                text: screen.model.keyCap("confirm")
                            }

                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.LeftButton
                                onClicked: screen.model.choosePerson(personRow.modelData.id)
                            }
                        }
                    }
                }

                // The changes.
                ColumnLayout {
                    objectName: "changes"
                    visible: !screen.model.isEmpty
                    Layout.fillWidth: true
                    spacing: 0
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Changes")

                    SectionHeader {
                        Layout.fillWidth: true
                        first: true
                        text: qsTr("Changes")
                        trailing: screen.model.changesCount
                    }

                    Repeater {
                        model: screen.model.rows

                        ProposalRow {
                            id: changeRow

                            required property var modelData
                            required property int index

                            Layout.fillWidth: true
                            title: modelData.title
                            detail: modelData.detail
                            isField: modelData.isField
                            hasOld: modelData.isField && modelData.hasOld
                            oldValue: modelData.isField ? modelData.old : ""
                            newValue: modelData.isField ? modelData.new : ""
                            isChecked: modelData.isChecked
                            isSelected: modelData.isSelected
                            KeepInView.selected: isSelected
                            standsForFocus: screen.rowsHaveKeyboard && screen.model.hasPersonID
                            accessibleLabel: modelData.accessibleLabel
                            accessibleValue: modelData.accessibleValue
                            onToggled: screen.model.toggleAt(changeRow.index)
                        }
                    }
                }
            }
        }

        FooterBar {
            inset: Theme.aiScreen.formPadding
            hints: screen.model.footerHints
        }
    }
}
