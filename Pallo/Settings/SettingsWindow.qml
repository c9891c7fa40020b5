import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// The settings window: a strip of six tabs over the chosen pane. Every control writes its
// preference at once; there is no apply step.
ApplicationWindow {
    id: window

    required property GeneralPaneModel generalModel
    required property CalendarPaneModel calendarModel
    required property ActionsPaneModel actionsModel
    required property AIPaneModel aiModel
    required property DataPaneModel dataModel
    required property AboutPaneModel aboutModel
    required property var settings
    // The pane shown: 0 General … 5 About.
    property int currentPane: 0

    objectName: "settingsWindow"
    title: qsTr("Pallo Settings")
    width: Theme.settings.paneWidth
    height: Theme.settings.paneHeight
    minimumWidth: Theme.settings.paneWidth
    maximumWidth: Theme.settings.paneWidth
    minimumHeight: Theme.settings.paneHeight / 2
    color: Theme.panelBase
    flags: Qt.Window

    palette.window: Theme.panelBase
    palette.windowText: Theme.textPrimary
    palette.base: Theme.cardFill
    palette.alternateBase: Theme.hoverFill
    palette.text: Theme.textPrimary
    palette.button: Theme.keycapFill
    palette.buttonText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.textPrimary
    palette.mid: Theme.hairlineStrong
    palette.dark: Theme.textTertiary
    palette.light: Theme.keycapFill
    palette.midlight: Theme.hairline
    palette.placeholderText: Theme.textTertiary

    header: ColumnLayout {
        spacing: 0

        RowLayout {
            objectName: "settingsTabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.settings.rowSpacing
            Layout.bottomMargin: Theme.settings.rowSpacing
            spacing: Theme.keycap.spacing

            Repeater {
                model: [
                    { title: qsTr("General"), symbol: "gearshape", selected: window.currentPane === 0 },
                    { title: qsTr("Calendar"), symbol: "calendar", selected: window.currentPane === 1 },
                    { title: qsTr("Actions"), symbol: "bolt", selected: window.currentPane === 2 },
                    { title: qsTr("AI"), symbol: "sparkles", selected: window.currentPane === 3 },
                    { title: qsTr("Data"), symbol: "externaldrive", selected: window.currentPane === 4 },
                    { title: qsTr("About"), symbol: "info.circle", selected: window.currentPane === 5 }
                ]
                onItemAdded: (index, item) => item.clicked.connect(() => window.currentPane = index)

                KeycapButton {
                    required property var modelData

                    title: modelData.title
                    systemImage: modelData.symbol
                    isSelected: modelData.selected
                    Accessible.role: Accessible.PageTab
                }
            }
        }

        Hairline {
            Layout.fillWidth: true
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: window.currentPane

        SettingsPage {
            SettingsGeneralPane {
                model: window.generalModel
            }
        }

        SettingsPage {
            SettingsCalendarPane {
                model: window.calendarModel
            }
        }

        SettingsPage {
            SettingsActionsPane {
                model: window.actionsModel
            }
        }

        SettingsPage {
            SettingsAIPane {
                model: window.aiModel
                settings: window.settings
            }
        }

        SettingsPage {
            SettingsDataPane {
                model: window.dataModel
            }
        }

        SettingsPage {
            SettingsAboutPane {
                model: window.aboutModel
            }
        }
    }
}
