pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// The settings window: a strip of six tabs over the chosen pane. Every control writes its
// preference at once; there is no apply step. Ctrl+Tab and Ctrl+Shift+Tab switch panes, Ctrl+W
// closes the window, Ctrl+Q quits (SettingsWindow).
ApplicationWindow {
    id: window

    required property GeneralPaneModel generalModel
    required property CalendarPaneModel calendarModel
    required property ActionsPaneModel actionsModel
    required property AIPaneModel aiModel
    required property DataPaneModel dataModel
    required property AboutPaneModel aboutModel
    // The pane shown: 0 General … 5 About.
    property int currentPane: 0
    // Its buttons are on the Tab chain, like its switches and fields (KeycapButton).
    readonly property bool buttonsTakeFocus: true

    objectName: "settingsWindow"

    // The pane titles, in the order of the panes.
    readonly property var paneTitles: [qsTr("General"), qsTr("Calendar"), qsTr("Actions"), qsTr("AI"), qsTr("Data"), qsTr("About")]

    // Gives the keyboard to the first control of the pane shown (after Ctrl+Tab), so it never stays
    // on a control of a hidden pane and a screen reader says where it went.
    function focusCurrentPane() {
        const page = panes.children[currentPane];
        const first = page.nextItemInFocusChain(true);
        let inside = first;
        while (inside && inside !== page)
            inside = inside.parent;
        (inside === page ? first : page).forceActiveFocus(Qt.TabFocusReason);
    }
    // A control that had the keyboard and went (hidden or disabled by its own press: "Connect
    // Calendar" once connected, a question answered) leaves it on nothing: it goes to the pane's
    // first control, once the pane has settled.
    onActiveFocusItemChanged: if (active && focusIsLost())
        Qt.callLater(window.recoverFocus) // qmllint disable type

    function focusIsLost() {
        return activeFocusItem === null || activeFocusItem === contentItem;
    }

    function recoverFocus() {
        if (active && focusIsLost())
            focusCurrentPane();
    }

    title: qsTr("Pallo Settings")
    // Never narrower than its tab strip, so every pane's title can be read; wider as the user likes.
    readonly property real fittingWidth: Math.ceil(Math.max(Theme.settings.paneWidth, tabs.implicitWidth + 2 * Theme.settings.padding))

    width: fittingWidth
    height: Theme.settings.paneHeight
    minimumWidth: fittingWidth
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
            id: tabs

            objectName: "settingsTabs"
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTr("Settings")
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.settings.rowSpacing
            Layout.bottomMargin: Theme.settings.rowSpacing
            spacing: Theme.settings.rowSpacing / 2

            Repeater {
                model: [
                    { title: window.paneTitles[0], symbol: "gearshape" },
                    { title: window.paneTitles[1], symbol: "calendar" },
                    { title: window.paneTitles[2], symbol: "bolt" },
                    { title: window.paneTitles[3], symbol: "sparkles" },
                    { title: window.paneTitles[4], symbol: "externaldrive" },
                    { title: window.paneTitles[5], symbol: "info.circle" }
                ]
                onItemAdded: (index, item) => item.clicked.connect(() => window.currentPane = index)

                SettingsTab {
                    required property var modelData
                    required property int index

                    title: modelData.title
                    systemImage: modelData.symbol
                    isSelected: window.currentPane === index
                }
            }
        }

        Hairline {
            Layout.fillWidth: true
        }
    }

    StackLayout {
        id: panes

        anchors.fill: parent
        currentIndex: window.currentPane

        SettingsPage {
            title: window.paneTitles[0]
            SettingsGeneralPane {
                model: window.generalModel
            }
        }

        SettingsPage {
            title: window.paneTitles[1]
            SettingsCalendarPane {
                model: window.calendarModel
            }
        }

        SettingsPage {
            title: window.paneTitles[2]
            SettingsActionsPane {
                model: window.actionsModel
            }
        }

        SettingsPage {
            title: window.paneTitles[3]
            SettingsAIPane {
                model: window.aiModel
            }
        }

        SettingsPage {
            title: window.paneTitles[4]
            SettingsDataPane {
                model: window.dataModel
            }
        }

        SettingsPage {
            title: window.paneTitles[5]
            SettingsAboutPane {
                model: window.aboutModel
            }
        }
    }
}
