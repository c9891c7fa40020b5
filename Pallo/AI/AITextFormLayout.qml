import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// The frame of the two AI text screens (quick capture, enrich from text) over their model: a top
// bar with the title and the AI activity indicator, the content column (an optional
// header item, the labelled text area, a note and the submit key cap) and the footer of key hints.
// The keys are the model's (Ctrl+Enter submits, Escape leaves or asks first); the text area keeps
// the focus, so typing, Enter and Ctrl+V reach it.
FocusScope {
    id: form

    required property AITextForm model
    required property KeyEventRouter keys
    required property string label
    required property string placeholder
    required property string note
    required property real textHeight
    // Shown above the text area; null for none.
    property Item header: null

    KeyHandler {
        router: form.keys
        priority: KeyHandler.EditorPriority
        target: form.model
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AITopBar {
            title: form.model.title
            activity: form.model.activity
            escapeKey: form.model.keyCap("cancel")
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
            contentHeight: column.implicitHeight + 2 * Theme.aiScreen.formPadding
            boundsBehavior: Flickable.StopAtBounds
            KeepInView.followsFocus: true

            ColumnLayout {
                id: column

                x: Theme.aiScreen.formPadding
                y: Theme.aiScreen.formPadding
                width: scroller.width - 2 * Theme.aiScreen.formPadding
                spacing: Theme.aiScreen.formSpacing

                Item {
                    id: headerBox

                    visible: form.header !== null
                    Layout.fillWidth: true
                    Layout.preferredHeight: form.header ? form.header.implicitHeight : 0
                    children: form.header ? [form.header] : []
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.aiScreen.fieldLabelSpacing

                    Text {
                        text: form.label
                        textFormat: Text.PlainText
                        font: Theme.label
                        color: Theme.textSecondary
                    }

                    TextArea {
                        id: area

                        objectName: "formText"
                        Layout.fillWidth: true
                        Layout.minimumHeight: form.textHeight
                        focus: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font: Theme.body
                        color: Theme.textPrimary
                        placeholderText: form.placeholder
                        placeholderTextColor: Theme.textTertiary
                        selectionColor: Theme.selectionFill
                        selectedTextColor: Theme.textPrimary
                        padding: Theme.aiScreen.fieldPadding
                        text: form.model.text
                        onTextChanged: if (text !== form.model.text)
                            form.model.text = text
                        Accessible.name: form.label
                        background: Rectangle {
                            radius: Theme.aiScreen.fieldRadius
                            color: Theme.cardFill
                            border.width: Theme.pixel(Screen.devicePixelRatio)
                            border.color: area.activeFocus ? Theme.focusRingColor : Theme.cardBorderColor
                        }
                    }
                }

                Text {
                    objectName: "formNote"
                    Layout.fillWidth: true
                    text: form.note
                    textFormat: Text.PlainText
                    font: Theme.footnote
                    color: Theme.textTertiary
                    wrapMode: Text.Wrap
                }

                KeycapButton {
                    objectName: "submitKeycap"
                    title: form.model.submitTitle
                    shortcut: form.model.keyCap("submit")
                    enabled: form.model.submitEnabled
                    onClicked: form.model.submit()
                }
            }
        }

        FooterBar {
            inset: Theme.aiScreen.formPadding
            hints: form.model.footerHints
        }
    }

    Component.onCompleted: area.forceActiveFocus()
}
