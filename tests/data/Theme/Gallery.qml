import QtQuick
import QtQuick.Layouts
import Pallo

// The shared components on the panel surface, for renders in dark and in light.
Rectangle {
    width: 560
    height: 560
    color: Theme.surface

    ColumnLayout {
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 14

        Flow {
            Layout.fillWidth: true
            spacing: 8

            KeycapButton {
                objectName: "plainButton"
                title: "Save"
                shortcut: Theme.keyLabel("⌘S")
            }

            KeycapButton {
                title: "Open"
                shortcut: Theme.keyLabel("↩")
                isSelected: true
            }

            KeycapButton {
                title: "Back"
                systemImage: "chevron.left"
                shortcut: "ESC"
            }

            KeycapButton {
                title: "Add birthday"
                systemImage: "gift"
            }

            KeycapButton {
                title: "Delete contact"
                shortcut: Theme.keyLabel("⌘⌫")
                isDestructive: true
            }

            KeycapButton {
                title: "Later"
                isDimmed: true
            }

            KeycapButton {
                title: "Unavailable"
                enabled: false
            }
        }

        KeycapButton {
            Layout.fillWidth: true
            title: "Search my contacts"
            shortcut: Theme.keyLabel("⌘↩")
            expands: true
        }

        Row {
            spacing: 8

            KeyBadge {
                text: "ESC"
            }

            KeyBadge {
                text: Theme.keyLabel("⌘K")
            }

            KeyBadge {
                text: Theme.keyLabel("⌘↩")
                emphasized: true
            }

            KeyBadge {
                text: "↑↓"
            }
        }

        CardSurface {
            objectName: "card"
            Layout.fillWidth: true
            radius: Theme.card.confirmRadius
            padding: 16

            contentItem: ColumnLayout {
                spacing: 8

                Text {
                    text: "Remove this person's data?"
                    font: Theme.headline
                    color: Theme.textPrimary
                }

                Hairline {
                }

                Text {
                    Layout.fillWidth: true
                    text: "Notes, circles and memories kept in Pallo are deleted. The contact stays in your address book."
                    wrapMode: Text.Wrap
                    font: Theme.body
                    color: Theme.textSecondary
                }
            }
        }

        Banner {
            objectName: "infoBanner"
            message: "Copied to the clipboard."
        }

        Banner {
            objectName: "successBanner"
            message: "Saved."
            style: BannerStyle.Success
            actionTitle: "Undo"
            actionShortcut: Theme.keyLabel("⌘Z")
            action: () => {}
        }

        Banner {
            objectName: "warningBanner"
            message: "Pallo 1.2 is ready to install."
            style: BannerStyle.Warning
            actionTitle: "Update"
            action: () => {}
        }

        Banner {
            objectName: "errorBanner"
            message: "Pallo can't reach your address book. Check that your address book is set up, then try again."
            style: BannerStyle.Error
        }
    }
}
