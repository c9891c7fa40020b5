import QtQuick
import QtQuick.Layouts
import Pallo

// The AI briefing about the person: one of five views (`view`: "blocked", "failed", "loading",
// "briefing", "generate"), the caption saying where it was written, and "Regenerate" in the heading
// while a current briefing shows. Absent while AI features are off (`shown` false). Buttons emit
// `run(action)` with the page's ids ("briefing", "briefing-provider") and are attached to `items`
// as the items' delegates.
ProfileSection {
    id: card

    property bool shown: true
    property string view: "generate"
    property string failure
    property string summary
    property string opener
    property bool showsRegenerate: false
    property bool leftDevice: false
    property string providerName
    // False while nothing was sent where the caption would say.
    property bool captionShown: true
    property string personName
    property ProfileListModel items
    property string selectedID
    property string generateAction: "briefing"
    property string providerAction: "briefing-provider"
    // The cap of the key that writes the briefing, shown on each button that does.
    property string generateKey

    signal run(string action)

    visible: shown
    title: qsTr("Briefing")
    Accessible.name: qsTr("Briefing for %1").arg(personName)
    trailing: QuietAction {
        ProfileListModel.list: card.items
        ProfileListModel.rowID: card.generateAction
        objectName: "regenerate"
        visible: card.showsRegenerate
        title: qsTr("Regenerate")
        shortcut: card.generateKey
        isSelected: card.selectedID === card.generateAction
        onClicked: card.run(card.generateAction)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.profile.sectionInset
        Layout.rightMargin: Theme.profile.sectionInset
        spacing: Theme.profile.briefingSpacing

        ColumnLayout {
            objectName: "blockedView"
            visible: card.view === "blocked"
            Layout.fillWidth: true
            spacing: Theme.profile.briefingSpacing

            WrappedText {
                text: qsTr("%1 is kept off cloud AI.").arg(card.personName)
                color: Theme.textSecondary
            }
            KeycapButton {
                ProfileListModel.list: card.items
                ProfileListModel.rowID: card.providerAction
                title: qsTr("Change provider")
                isSelected: card.selectedID === card.providerAction
                hasOwnKey: true
                onClicked: card.run(card.providerAction)
            }
        }

        ColumnLayout {
            objectName: "failedView"
            visible: card.view === "failed"
            Layout.fillWidth: true
            spacing: Theme.profile.briefingSpacing

            WrappedText {
                text: card.failure
                color: Theme.accent
            }
            KeycapButton {
                ProfileListModel.list: card.items
                ProfileListModel.rowID: card.generateAction
                title: qsTr("Try again")
                shortcut: card.generateKey
                isSelected: card.selectedID === card.generateAction
                onClicked: card.run(card.generateAction)
            }
        }

        Loader {
            objectName: "loadingView"
            active: card.view === "loading"
            visible: active
            Layout.fillWidth: true
            Accessible.name: qsTr("Writing a briefing")
            sourceComponent: BriefingLoadingBars {
                widths: [1.0, 0.85, 0.6]
            }
        }

        ColumnLayout {
            objectName: "briefingView"
            visible: card.view === "briefing"
            Layout.fillWidth: true
            spacing: Theme.profile.briefingSpacing

            WrappedText {
                objectName: "summaryText"
                text: card.summary
                color: Theme.textPrimary
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: openerColumn.implicitHeight + 2 * Theme.profile.openerPadding
                radius: Theme.profile.openerRadius
                color: Theme.keycapFill
                border.width: Theme.pixel(Screen.devicePixelRatio)
                border.color: Theme.hairlineColor

                ColumnLayout {
                    id: openerColumn

                    anchors.fill: parent
                    anchors.margins: Theme.profile.openerPadding
                    spacing: 1

                    Text {
                        text: qsTr("Opener")
                        textFormat: Text.PlainText
                        font: Theme.captionMedium
                        color: Theme.textSecondary
                    }
                    TextEdit {
                        objectName: "openerText"
                        Layout.fillWidth: true
                        text: card.opener
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        activeFocusOnPress: false
                        font: Theme.body
                        color: Theme.textPrimary
                        selectionColor: Theme.accentSoft
                        selectedTextColor: Theme.textPrimary
                        wrapMode: TextEdit.Wrap
                    }
                }
            }
        }

        KeycapButton {
            ProfileListModel.list: card.items
            ProfileListModel.rowID: card.generateAction
            objectName: "generateBriefing"
            visible: card.view === "generate"
            title: qsTr("Generate briefing")
            systemImage: "sparkles"
            shortcut: card.generateKey
            isSelected: card.selectedID === card.generateAction
            onClicked: card.run(card.generateAction)
        }

        AIProvenanceCaption {
            objectName: "briefingCaption"
            visible: card.captionShown
            leftDevice: card.leftDevice
            providerName: card.providerName
        }
    }

    component WrappedText: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font: Theme.body
        wrapMode: Text.Wrap
    }
}
