import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// Actions: the primary action of a person's page and automatic logging.
ColumnLayout {
    id: pane

    required property ActionsPaneModel model

    Layout.fillWidth: true
    spacing: Theme.settings.sectionSpacing

    SettingsSection {
        footer: qsTr("Shown in the profile footer and used by the return key on a person's card.")

        SettingsRow {
            label: qsTr("Primary action")

            SettingsComboBox {
                implicitWidth: Theme.settings.labelWidth
                model: [qsTr("Message"), qsTr("Call"), qsTr("Mail")]
                currentIndex: pane.model.primaryActionIndex
                onActivated: index => pane.model.primaryActionIndex = index
            }
        }
    }

    SettingsSection {
        footer: qsTr("Adds a timeline entry when you open your messaging app, call, or mail someone from Pallo.")

        SettingsRow {
            label: qsTr("Log interactions automatically")

            SettingsSwitch {
                checked: pane.model.autoLogInteractions
                onToggled: pane.model.autoLogInteractions = checked
            }
        }
    }
}
