import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// About: icon, name, version, the update check and its automatic switch, the web site and the
// acknowledgements.
ColumnLayout {
    id: pane

    required property AboutPaneModel model

    Layout.fillWidth: true
    spacing: Theme.settings.sectionSpacing

    SettingsSection {
        RowLayout {
            spacing: Theme.settings.groupPadding

            Image {
                source: "qrc:/icons/com.corvane.Pallo.svg"
                sourceSize.width: Theme.settings.iconSize
                sourceSize.height: Theme.settings.iconSize
                Layout.preferredWidth: Theme.settings.iconSize
                Layout.preferredHeight: Theme.settings.iconSize
                Accessible.ignored: true
            }

            ColumnLayout {
                spacing: Theme.settings.rowSpacing / 2

                Text {
                    text: "Pallo"
                    textFormat: Text.PlainText
                    font: Theme.title
                    color: Theme.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Text {
                    objectName: "versionLine"
                    text: pane.model.versionLine
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.textSecondary
                    Accessible.name: text
                }

                Text {
                    text: qsTr("Keep up with the people who matter.")
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.textSecondary
                    Accessible.name: text
                }
            }
        }
    }

    SettingsSection {
        footer: pane.model.updateFooter
        enabled: pane.model.canCheckForUpdates

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.settings.rowSpacing

            KeycapButton {
                objectName: "checkForUpdates"
                title: qsTr("Check for Updates…")
                onClicked: pane.model.checkForUpdates()
            }

            BusyIndicator {
                visible: pane.model.isCheckingForUpdates
                running: pane.model.isCheckingForUpdates
                implicitWidth: Theme.settings.controlHeight
                implicitHeight: Theme.settings.controlHeight
            }
        }

        // What the check found, in the window that asked.
        SettingsNote {
            objectName: "updateAnswer"
            visible: text !== ""
            text: pane.model.updateAnswer
            isError: pane.model.updateAnswerIsError
        }

        SettingsRow {
            label: qsTr("Check for updates automatically")

            SettingsSwitch {
                checked: pane.model.checksAutomatically
                onToggled: pane.model.checksAutomatically = checked
            }
        }
    }

    SettingsSection {
        footer: qsTr("© Corvane. Pallo is made with the libraries above, each under its own licence.")

        KeycapButton {
            title: qsTr("Website")
            onClicked: pane.model.openWebsite()
        }

        SettingsDisclosure {
            objectName: "acknowledgements"
            title: qsTr("Acknowledgements")

            Repeater {
                model: pane.model.acknowledgements

                SettingsRow {
                    id: acknowledgement

                    required property var modelData

                    label: modelData.name

                    Text {
                        text: acknowledgement.modelData.licence
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.textSecondary
                        Accessible.name: text
                    }
                }
            }

            SettingsDisclosure {
                objectName: "avatarRenderer"
                title: pane.model.rendererTitle

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.settings.rowSpacing / 2
                    Layout.bottomMargin: Theme.settings.rowSpacing / 2
                    spacing: Theme.settings.groupPadding

                    KeycapButton {
                        title: pane.model.rendererLinkTitle
                        onClicked: pane.model.openLink(pane.model.rendererURL)
                    }

                    Text {
                        objectName: "avatarRendererSentence"
                        Layout.fillWidth: true
                        text: pane.model.rendererSentence
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.body
                        color: Theme.textPrimary
                        Accessible.name: text
                    }

                    SettingsNote {
                        objectName: "avatarRendererLicence"
                        text: pane.model.rendererLicence
                    }
                }
            }
        }
    }
}
