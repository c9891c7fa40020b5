import QtQuick
import QtQuick.Layouts
import Pallo

// The diagnostics screen: the top bar (its title and the Escape key), the eight status rows and,
// under them, the repair actions as key-cap buttons, all on the top bar's leading edge. The keys are the model's (arrows move the selection, Return runs it, Escape leaves);
// a click selects a button and runs it.
Item {
    id: screen

    required property DiagnosticsViewModel model
    required property KeyEventRouter keys

    objectName: "diagnosticsScreen"

    KeyHandler {
        router: screen.keys
        priority: KeyHandler.ScreenPriority
        target: screen.model
    }

    Component.onCompleted: screen.model.appeared()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        FormTopBar {
            title: qsTr("Diagnostics")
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
            contentHeight: content.implicitHeight + 2 * Theme.settings.padding
            boundsBehavior: Flickable.StopAtBounds
            KeepInView.followsFocus: true

            ColumnLayout {
                id: content

                x: Theme.form.margin
                y: Theme.settings.padding
                width: scroller.width - 2 * Theme.form.margin
                spacing: Theme.settings.rowSpacing

                Text {
                    text: qsTr("Status")
                    textFormat: Text.PlainText
                    font: Theme.captionMedium
                    color: Theme.textTertiary
                }

                GridLayout {
                    objectName: "statusRows"
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: Theme.settings.groupPadding
                    rowSpacing: Theme.settings.rowSpacing - 2

                    Repeater {
                        model: screen.model.rows

                        Text {
                            required property var modelData
                            required property int index

                            Layout.row: index
                            Layout.column: 0
                            Layout.preferredWidth: Theme.settings.labelWidth
                            Layout.alignment: Qt.AlignTop
                            text: modelData.label
                            textFormat: Text.PlainText
                            font: Theme.bodyMedium
                            color: Theme.textSecondary
                        }
                    }

                    Repeater {
                        model: screen.model.rows

                        TextEdit {
                            required property var modelData
                            required property int index

                            Layout.row: index
                            Layout.column: 1
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            text: modelData.value
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font: Theme.body
                            color: Theme.textPrimary
                            selectionColor: Theme.selectionFill
                            selectedTextColor: Theme.textPrimary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.value
                        }
                    }
                }

                Text {
                    Layout.topMargin: Theme.settings.sectionSpacing
                    text: qsTr("Actions")
                    textFormat: Text.PlainText
                    font: Theme.captionMedium
                    color: Theme.textTertiary
                }

                FlowLayout {
                    objectName: "actionButtons"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    spacing: Theme.keycap.spacing
                    rowSpacing: Theme.keycap.spacing

                    Repeater {
                        model: screen.model.actions
                        onItemAdded: (index, item) => item.clicked.connect(() => screen.model.activate(index))

                        KeycapButton {
                            required property var modelData

                            title: modelData.title
                            isSelected: modelData.selected
                            hasOwnKey: true
                        }
                    }
                }
            }
        }

        FooterBar {
            hints: screen.model.footerHints
        }
    }
}
