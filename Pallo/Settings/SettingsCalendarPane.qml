import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// Calendar: connecting the calendar to Moments, the Moments switch, the calendars read, the delay,
// stopped series, disconnecting, the user's own addresses and the privacy notes.
ColumnLayout {
    id: pane

    required property CalendarPaneModel model

    Layout.fillWidth: true
    spacing: Theme.settings.sectionSpacing

    SettingsSection {
        footer: qsTr("Calendar access is optional. Pallo never automatically logs a scheduled event.")

        Text {
            objectName: "calendarHeading"
            Layout.fillWidth: true
            text: qsTr("Remember time spent together")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "calendarExplanation"
            visible: !pane.model.isConnected
            Layout.fillWidth: true
            text: qsTr("Pallo can notice when an event with someone in your contacts has ended, then give you a place to jot down what matters. Pallo never changes your calendar.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.textSecondary
            Accessible.name: text
        }

        SettingsRow {
            label: qsTr("Calendar access")

            Text {
                objectName: "accessLabel"
                text: pane.model.accessLabel
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.textSecondary
                Accessible.name: text
            }
        }

        RowLayout {
            visible: pane.model.showsConnect
            spacing: Theme.settings.rowSpacing

            KeycapButton {
                objectName: "connectCalendar"
                title: pane.model.isConnecting ? qsTr("Connecting…") : qsTr("Connect Calendar")
                enabled: !pane.model.isConnecting
                onClicked: pane.model.connectCalendar()
            }

            KeycapButton {
                title: qsTr("Not now")
                onClicked: pane.model.notNow()
            }
        }

        SettingsRow {
            visible: pane.model.showsMomentsSwitch
            label: qsTr("Offer post-event Moments")

            SettingsSwitch {
                checked: pane.model.momentsEnabled
                onToggled: pane.model.setMomentsEnabled(checked)
            }
        }
    }

    SettingsSection {
        visible: pane.model.showsCalendars
        header: qsTr("Calendars")

        SettingsNote {
            visible: pane.model.hasNoCalendars
            text: qsTr("No readable calendars are available.")
        }

        Repeater {
            model: pane.model.calendars
            onItemAdded: (index, item) => item.chosenChanged.connect(() => pane.model.setCalendarChosen(item.calendarID, item.chosen))

            SettingsRow {
                id: calendarRow

                required property var modelData
                readonly property string calendarID: modelData.id
                property bool chosen: modelData.chosen

                label: modelData.title

                SettingsSwitch {
                    checked: calendarRow.modelData.chosen
                    onToggled: calendarRow.chosen = checked
                }
            }
        }

        SettingsNote {
            visible: pane.model.hasNoneChosen
            text: qsTr("Choose a calendar to see Moments.")
        }

        SettingsRow {
            label: qsTr("Offer a Moment after")

            SettingsComboBox {
                implicitWidth: Theme.settings.labelWidth
                model: [qsTr("Event ends"), qsTr("20 minutes"), qsTr("1 hour")]
                currentIndex: pane.model.delayIndex
                onActivated: index => pane.model.setDelayIndex(index)
            }
        }

        KeycapButton {
            visible: pane.model.allowanceTitle !== ""
            title: pane.model.allowanceTitle
            onClicked: pane.model.allowExcludedSeries()
        }
    }

    SettingsSection {
        visible: pane.model.showsCalendars
        header: qsTr("Your addresses")
        footer: qsTr("Invitations to these addresses are yours, besides the addresses your calendars know.")

        SettingsNote {
            objectName: "ownAddressNeeded"
            visible: pane.model.needsOwnAddress
            text: qsTr("Moments need your own address: no account on this computer tells Pallo which invitations are yours, so none appear yet. Add the address your invitations are sent to.")
            isError: true
        }

        Repeater {
            model: pane.model.ownAddresses
            onItemAdded: (index, item) => item.removeRequested.connect(() => pane.model.removeOwnAddress(index))

            SettingsRow {
                id: addressRow

                required property string modelData
                signal removeRequested

                label: modelData

                KeycapButton {
                    title: qsTr("Remove")
                    onClicked: addressRow.removeRequested()
                }
            }
        }

        SettingsTextField {
            id: addressField

            Layout.fillWidth: true
            placeholderText: qsTr("Add an address, like name@example.com")
            onAccepted: if (pane.model.addOwnAddress(text))
                text = ""
        }

        SettingsNote {
            visible: pane.model.addressError !== ""
            text: pane.model.addressError
            isError: true
        }
    }

    SettingsSection {
        visible: pane.model.showsCalendars
        footer: qsTr("Disconnect stops reading and clears pending Moments and calendar identifiers. Saved memories stay.")

        KeycapButton {
            title: qsTr("Disconnect Calendar")
            onClicked: pane.model.disconnectCalendar()
        }
    }

    SettingsSection {
        SettingsNote {
            text: qsTr("Pallo reads titles, times, and participants from the calendars you choose. Pending Moments remain on this computer and expire after 48 hours. Only memories you save enter a person’s timeline. AI is not required.")
        }

        SettingsNote {
            text: qsTr("Saved memories are sent to an AI provider only when you invoke an existing AI feature. Cloud AI respects each person’s cloud preference. Calendar access itself sends nothing to AI.")
        }

        RowLayout {
            visible: pane.model.message !== ""
            Layout.fillWidth: true
            spacing: Theme.settings.rowSpacing

            SettingsNote {
                objectName: "calendarMessage"
                text: pane.model.message
                isError: true
            }

            KeycapButton {
                title: qsTr("Try again")
                onClicked: pane.model.tryAgain()
            }
        }
    }
}
