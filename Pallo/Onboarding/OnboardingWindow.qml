import QtQuick
import QtQuick.Layouts
import Pallo

// The window "Welcome to Pallo": a title, a subtitle, the page of the practice's step (the practice
// checklist, or the contacts page's shortcut rows), a caption and the two buttons. Everything it
// shows and does comes from its model; keys reach the model through the window's own router.
Window {
    id: window

    required property OnboardingWindowModel model
    required property KeyEventRouter keys
    // Its buttons are on the Tab chain (KeycapButton).
    readonly property bool buttonsTakeFocus: true

    objectName: "onboardingWindow"
    title: qsTr("Welcome to Pallo")
    width: Theme.onboarding.windowWidth
    // Taller only when the shortcut advice needs the room.
    height: Math.max(Theme.onboarding.windowHeight, page.implicitHeight + 2 * Theme.onboarding.inset)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.surface
    flags: Qt.Window

    // A new page fades in (not under reduced motion).
    readonly property int step: model.step

    onStepChanged: {
        if (!Theme.reduceMotion)
            pageArrival.restart();
        // The button the keyboard is on stays and only changes its name, which a screen reader does
        // not say: the new page is said instead.
        if (secondaryButton.activeFocus || primaryButton.activeFocus)
            stepNotice.say(window.model.title + " " + window.model.subtitle);
    }

    SpokenNotice {
        id: stepNotice

        objectName: "stepNotice"
    }

    KeyHandler {
        router: window.keys
        priority: KeyHandler.ScreenPriority
        target: window.model
    }

    // Return presses the button the keyboard is on, else the primary one (the model's keys).
    Binding {
        target: window.model
        property: "buttonHasFocus"
        value: secondaryButton.activeFocus || primaryButton.activeFocus
    }

    NumberAnimation {
        id: pageArrival

        target: page
        property: "opacity"
        from: 0
        to: 1
        duration: Theme.onboarding.transitionDuration
        easing.type: Easing.Bezier
        easing.bezierCurve: Theme.easeOut
    }

    ColumnLayout {
        id: page

        anchors.fill: parent
        anchors.margins: Theme.onboarding.inset
        spacing: 0

        Text {
            objectName: "onboardingTitle"
            Layout.fillWidth: true
            text: window.model.title
            textFormat: Text.PlainText
            font.family: Theme.title.family
            font.pixelSize: Theme.title.pixelSize
            font.weight: Theme.title.weight
            font.letterSpacing: Theme.onboarding.titleTracking
            color: Theme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "onboardingSubtitle"
            Layout.fillWidth: true
            Layout.topMargin: Theme.onboarding.subtitleTop
            text: window.model.subtitle
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
        }

        PracticeSequence {
            visible: window.model.step !== 2
            Layout.fillWidth: true
            Layout.topMargin: Theme.onboarding.bodyTop
            rows: window.model.checklist
        }

        ColumnLayout {
            objectName: "onboardingShortcutRows"
            visible: window.model.step === 2
            Layout.fillWidth: true
            Layout.topMargin: Theme.onboarding.bodyTop
            spacing: Theme.onboarding.rowSpacing

            Repeater {
                model: window.model.shortcutRows

                RowLayout {
                    id: shortcutRow

                    required property var modelData

                    Layout.fillWidth: true
                    spacing: Theme.onboarding.rowPartSpacing
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.key === "" ? modelData.label : modelData.label + ", " + modelData.key

                    Item {
                        Layout.preferredWidth: Theme.onboarding.rowSymbolSlot
                        Layout.preferredHeight: Theme.onboarding.rowSymbolSlot

                        SymbolGlyph {
                            anchors.centerIn: parent
                            name: shortcutRow.modelData.symbol
                            size: Theme.onboarding.rowSymbolSize * Theme.fontScale
                            color: Theme.textSecondary
                        }
                    }

                    Text {
                        Layout.fillWidth: true
                        text: shortcutRow.modelData.label
                        textFormat: Text.PlainText
                        font: Theme.body
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                    }

                    KeyBadge {
                        visible: text !== ""
                        text: shortcutRow.modelData.key
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Text {
            objectName: "onboardingHotkeyNote"
            visible: text !== ""
            Layout.fillWidth: true
            Layout.topMargin: Theme.onboarding.noteTop
            Layout.bottomMargin: Theme.onboarding.noteTop
            text: window.model.hotkeyNote
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
        }

        Text {
            objectName: "onboardingCaption"
            Layout.fillWidth: true
            text: window.model.caption
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.textTertiary
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.onboarding.buttonsTop
            spacing: Theme.onboarding.buttonSpacing

            KeycapButton {
                id: secondaryButton

                objectName: "onboardingSecondary"
                title: window.model.secondaryTitle
                onClicked: window.model.secondary()
            }

            Item {
                Layout.fillWidth: true
            }

            KeycapButton {
                id: primaryButton

                objectName: "onboardingPrimary"
                title: window.model.primaryTitle
                shortcut: window.model.primaryShortcut
                isOn: true
                // The page this button goes on from, read with it: when the step changes under the
                // keyboard, a screen reader says the new name and this as they change.
                Accessible.description: window.model.title + " " + window.model.subtitle
                enabled: window.model.primaryEnabled
                onClicked: window.model.primary()
            }
        }
    }
}
