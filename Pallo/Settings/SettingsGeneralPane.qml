import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// General: the global shortcut, launch at login, appearance and panel width.
ColumnLayout {
    id: pane

    required property GeneralPaneModel model

    Layout.fillWidth: true
    spacing: Theme.settings.sectionSpacing

    SettingsSection {
        footer: pane.model.backendNote

        SettingsRow {
            label: qsTr("Open Pallo")

            // The key cap only where a key opens Pallo; elsewhere what to do instead.
            KeycapButton {
                id: recorder

                objectName: "shortcutRecorder"
                visible: pane.model.holdsKey
                title: pane.model.isRecording ? qsTr("Press keys…") : pane.model.shortcutText
                isSelected: pane.model.isRecording
                enabled: pane.model.canRecord
                focusPolicy: Qt.StrongFocus
                // With what it does, not the keys alone.
                Accessible.name: pane.model.isRecording ? qsTr("Open Pallo: press keys") : qsTr("Open Pallo, %1").arg(pane.model.shortcutText)
                // While recording, Return is a key like any other.
                pressesOnEnter: !pane.model.isRecording
                onClicked: {
                    pane.model.startRecording();
                    recorder.forceActiveFocus();
                }
                Keys.onPressed: event => {
                    event.accepted = pane.model.recordKey(event.key, event.modifiers);
                }
                onActiveFocusChanged: if (!activeFocus)
                    pane.model.cancelRecording()
            }

            Text {
                objectName: "shortcutAdvice"
                // Level with the label, whatever height the hidden key cap gives the row.
                y: Math.max(0, (recorder.height - height) / 2)
                visible: !pane.model.holdsKey
                text: pane.model.shortcutAdvice
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.textSecondary
                Accessible.name: text
            }
        }

        KeycapButton {
            visible: pane.model.canCreateDesktopShortcut
            title: qsTr("Create GNOME Shortcut")
            onClicked: pane.model.createDesktopShortcut()
        }

        SettingsNote {
            visible: pane.model.shortcutError !== ""
            text: pane.model.shortcutError
            isError: true
        }
    }

    SettingsSection {
        footer: pane.model.launchError

        SettingsRow {
            label: qsTr("Launch at login")

            SettingsSwitch {
                objectName: "launchAtLogin"
                checked: pane.model.launchAtLogin
                onToggled: pane.model.setLaunchAtLogin(checked)
            }
        }
    }

    SettingsSection {
        footer: qsTr("Panel width applies the next time the panel opens, and right away if it is open.")

        SettingsRow {
            label: qsTr("Appearance")

            SettingsComboBox {
                implicitWidth: Theme.settings.labelWidth
                model: [qsTr("System"), qsTr("Dark"), qsTr("Light")]
                currentIndex: pane.model.appearanceIndex
                onActivated: index => pane.model.appearanceIndex = index
            }
        }

        SettingsRow {
            label: qsTr("Panel width")

            SettingsComboBox {
                implicitWidth: Theme.settings.labelWidth
                model: [qsTr("Compact"), qsTr("Regular"), qsTr("Wide")]
                currentIndex: pane.model.panelWidthIndex
                onActivated: index => pane.model.panelWidthIndex = index
            }
        }
    }
}
