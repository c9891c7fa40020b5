import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// AI: the AI switch, the provider (cloud or the local model server) with its key or address and
// models, the connection test, semantic search and the index rebuild.
ColumnLayout {
    id: pane

    required property AIPaneModel model

    Layout.fillWidth: true
    spacing: Theme.settings.sectionSpacing

    SettingsSection {
        footer: qsTr("Off by default. When on, Pallo can summarize a person, turn a quick note into profile updates, draft a message, and rank search results. Every change is shown to you before it is saved.")

        SettingsRow {
            label: qsTr("Enable AI features")

            SettingsSwitch {
                objectName: "aiEnabled"
                checked: pane.model.aiEnabled
                onToggled: pane.model.aiEnabled = checked
            }
        }
    }

    SettingsSection {
        header: qsTr("Provider")
        footer: pane.model.providerFooter

        SettingsRow {
            label: qsTr("Provider")

            SettingsComboBox {
                implicitWidth: Theme.settings.labelWidth
                model: pane.model.providerNames
                currentIndex: pane.model.providerIndex
                onActivated: index => pane.model.providerIndex = index
            }
        }

        SettingsNote {
            objectName: "aiStatus"
            text: pane.model.statusText
        }

        SettingsRow {
            visible: pane.model.isCloud
            label: qsTr("API key")

            SettingsTextField {
                objectName: "apiKeyField"
                implicitWidth: 2 * Theme.settings.labelWidth
                echoMode: TextInput.Password
                placeholderText: "sk-ant-…"
                text: pane.model.apiKey
                enabled: !pane.model.isKeyBusy
                onTextEdited: pane.model.apiKey = text
                onAccepted: pane.model.startSaveKey()
            }
        }

        RowLayout {
            visible: pane.model.isCloud
            Layout.fillWidth: true
            spacing: Theme.settings.rowSpacing

            Text {
                text: pane.model.hasKey ? qsTr("Key saved") : qsTr("No key")
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.textSecondary
                Accessible.name: text
            }

            Item {
                Layout.fillWidth: true
            }

            KeycapButton {
                title: qsTr("Remove key")
                enabled: pane.model.hasKey && !pane.model.isKeyBusy
                onClicked: pane.model.startRemoveKey()
            }
        }

        SettingsRow {
            visible: pane.model.isCloud
            label: qsTr("Reasoning model")

            SettingsTextField {
                implicitWidth: 2 * Theme.settings.labelWidth
                placeholderText: "claude-opus-5"
                setting: pane.model.reasoningModelEdit
            }
        }

        SettingsRow {
            visible: pane.model.isCloud
            label: qsTr("Fast model")

            SettingsTextField {
                implicitWidth: 2 * Theme.settings.labelWidth
                placeholderText: "claude-haiku-4-5"
                setting: pane.model.fastModelEdit
            }
        }

        SettingsRow {
            visible: !pane.model.isCloud
            label: qsTr("Model server")

            SettingsTextField {
                objectName: "baseURLField"
                implicitWidth: 2 * Theme.settings.labelWidth
                placeholderText: "http://127.0.0.1:11434/v1"
                setting: pane.model.baseURLEdit
            }
        }

        // Why the typed address is not saved.
        SettingsNote {
            objectName: "baseURLRefusal"
            visible: !pane.model.isCloud && text !== ""
            text: pane.model.baseURLEdit.refusal
            isError: true
        }

        SettingsRow {
            visible: !pane.model.isCloud
            label: qsTr("Chat model")

            ModelNameField {
                objectName: "chatModelField"
                setting: pane.model.chatModelEdit
                names: pane.model.localModels
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.settings.rowSpacing

            KeycapButton {
                objectName: "testConnection"
                title: qsTr("Test connection")
                enabled: pane.model.canTest
                onClicked: pane.model.startTest()
            }

            BusyIndicator {
                visible: pane.model.isTesting
                running: pane.model.isTesting
                implicitWidth: Theme.settings.controlHeight
                implicitHeight: Theme.settings.controlHeight
            }

            SettingsNote {
                objectName: "testResult"
                text: pane.model.testResult
                isError: pane.model.testFailed
                // Arrives after the press: said as it comes ("Connected").
                onTextChanged: testNotice.say(text)
            }

            SpokenNotice {
                id: testNotice

                objectName: "testNotice"
            }
        }
    }

    SettingsSection {
        header: qsTr("Search")
        footer: pane.model.searchFooter

        SettingsRow {
            label: qsTr("Semantic search")

            SettingsSwitch {
                checked: pane.model.semanticSearchEnabled
                onToggled: pane.model.semanticSearchEnabled = checked
            }
        }

        SettingsRow {
            label: qsTr("Embedding model")

            ModelNameField {
                objectName: "embeddingModelField"
                setting: pane.model.embeddingModelEdit
                names: pane.model.localModels
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.settings.rowSpacing

            KeycapButton {
                title: qsTr("Rebuild index")
                enabled: !pane.model.isRebuilding
                onClicked: pane.model.startRebuild()
            }

            BusyIndicator {
                visible: pane.model.isRebuilding
                running: pane.model.isRebuilding
                implicitWidth: Theme.settings.controlHeight
                implicitHeight: Theme.settings.controlHeight
            }

            SettingsNote {
                text: pane.model.indexStatus
            }
        }
    }
}
