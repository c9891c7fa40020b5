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
        FlowLayout {
            id: kinds

            objectName: "kindChips"
            Layout.fillWidth: true
            spacing: Theme.form.chipSpacing
            rowSpacing: Theme.form.chipSpacing
            activeFocusOnTab: true
            Keys.onLeftPressed: screen.model.stepKind(-1)
            Keys.onUpPressed: screen.model.stepKind(-1)
            Keys.onRightPressed: screen.model.stepKind(1)
            Keys.onDownPressed: screen.model.stepKind(1)

            KindChip {
                kind: 0
                chosenKind: screen.model.kind
                showsFocus: kinds.activeFocus
                onChosen: kind => screen.model.kind = kind
                title: qsTr("Note")
                systemImage: "note.text"
            }
            KindChip {
                kind: 1
                chosenKind: screen.model.kind
                showsFocus: kinds.activeFocus
                onChosen: kind => screen.model.kind = kind
                title: qsTr("Met")
                systemImage: "person.2"
            }
            KindChip {
                kind: 2
                chosenKind: screen.model.kind
                showsFocus: kinds.activeFocus
                onChosen: kind => screen.model.kind = kind
                title: qsTr("Message")
                systemImage: "message"
            }
            KindChip {
                kind: 3
                chosenKind: screen.model.kind
                showsFocus: kinds.activeFocus
                onChosen: kind => screen.model.kind = kind
                title: qsTr("Call")
                systemImage: "phone"
            }
            KindChip {
                kind: 4
                chosenKind: screen.model.kind
                showsFocus: kinds.activeFocus
                onChosen: kind => screen.model.kind = kind
                title: qsTr("Email")
                systemImage: "envelope"
            }
            KindChip {
                kind: 5
                chosenKind: screen.model.kind
                showsFocus: kinds.activeFocus
                onChosen: kind => screen.model.kind = kind
                title: qsTr("Other")
                systemImage: "ellipsis"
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

    // A kind's chip: chosen when `kind` is `chosenKind`; clicking it emits `chosen(kind)`.
    component KindChip: KeycapButton {
        id: chip

        required property int kind
        property int chosenKind
        property bool showsFocus

        signal chosen(int kind)

        objectName: "kindChip" + kind
        isSelected: chosenKind === kind
        onClicked: chip.chosen(kind)

        // Where the keyboard is while the chips have it.
        Rectangle {
            objectName: "kindFocusRing"
            visible: chip.showsFocus && chip.isSelected
            anchors.fill: parent
            anchors.margins: -Theme.form.chipFocusOutset
            radius: Theme.keycap.radius + Theme.form.chipFocusOutset
            color: "transparent"
            border.width: Theme.form.focusLineWidth
            border.color: Theme.focusRing
        }
    }
}
