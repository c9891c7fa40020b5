import QtQuick
import QtQuick.Layouts
import Pallo

// The rows, bars, glyphs, avatars, flow and circle chooser on the panel surface, for renders in
// dark and in light. The test sets `photo` (image bytes), `chooser` and `keys`.
Rectangle {
    id: root

    property var photo
    required property CircleChooser chooser
    required property KeyEventRouter keys

    width: 620
    height: 1000
    color: Theme.surface

    ColumnLayout {
        x: 0
        y: 0
        width: parent.width
        spacing: 8

        CommandBar {
            objectName: "emptyCommandBar"
            text: ""
            summary: "12 people"
        }

        CommandBar {
            text: "Ada"
            summary: "Ranked with meaning · 3 of 1,204 people match"
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 2

            ListRow {
                objectName: "selectedRow"
                title: "Ada Lovelace"
                titleMatches: [[0, 3]]
                subtitle: "Engineer @ Analytical Engines"
                isSelected: true
                rowHeight: 52
                leading: Avatar {
                    name: "Ada Lovelace"
                    size: 36
                }
                trailing: KeyBadge {
                    text: Theme.keyLabel("↩")
                    emphasized: true
                }
            }

            ListRow {
                objectName: "photoRow"
                title: "Grace Hopper"
                subtitle: "Rear Admiral · Yale · Class of 1934"
                isHovered: true
                rowHeight: 52
                leading: Avatar {
                    objectName: "photoAvatar"
                    name: "Grace Hopper"
                    imageData: root.photo
                    size: 36
                }
            }

            ListRow {
                title: "Maximiliana Theodora Wolfeschlegelsteinhausenbergerdorff-Villanueva de la Santísima Trinidad"
                subtitle: "maximiliana.theodora.wolfeschlegelsteinhausenbergerdorff@example.org"
                subtitleElide: Text.ElideMiddle
                rowHeight: 52
                leading: Avatar {
                    name: "Maximiliana Theodora"
                    size: 36
                }
                trailing: KeyBadge {
                    text: Theme.keyLabel("⌘2")
                }
            }

            ListRow {
                title: "مريم الأحمد"
                subtitle: "مهندسة برمجيات في الرياض"
                rowHeight: 52
                leading: Avatar {
                    name: "مريم الأحمد"
                    size: 36
                }
            }

            ListRow {
                title: "Jo 🎸 Nakamura"
                subtitle: "Band practice on Thursdays 🥁"
                rowHeight: 52
                leading: Avatar {
                    name: "Jo 🎸 Nakamura"
                    size: 36
                }
            }

            ListRow {
                title: "Just happened: Design review"
                rowHeight: 36
                leading: IconGlyph {
                    systemName: "calendar"
                }
            }
        }

        RowLayout {
            Layout.leftMargin: 24
            spacing: 6

            QuietAction {
                title: "Edit"
                shortcut: Theme.keyLabel("⌘-")
            }

            QuietAction {
                objectName: "selectedQuietAction"
                title: "Add link"
                shortcut: Theme.keyLabel("⌘+")
                isSelected: true
            }

            QuietAction {
                title: "Regenerate"
                systemImage: "sparkles"
            }

            QuietAction {
                title: "Show all"
            }
        }

        RowLayout {
            objectName: "glyphs"
            Layout.leftMargin: 24
            spacing: 4

            Repeater {
                model: ["person.2", "message", "phone", "envelope", "calendar", "star.fill", "link", "pencil",
                        "gearshape", "sparkles", "plus", "ellipsis", "tag", "chevron.left", "checkmark",
                        "xmark.circle.fill", "icloud.and.arrow.up", "desktopcomputer"]

                IconGlyph {
                    required property string modelData

                    systemName: modelData
                    tint: Theme.textSecondary
                }
            }
        }

        RowLayout {
            Layout.leftMargin: 24
            spacing: 12

            Avatar {
                name: "Ada Lovelace"
                size: 64
            }

            Avatar {
                imageData: root.photo
                name: "Grace Hopper"
                size: 64
            }

            Avatar {
                name: "Alan Turing"
                size: 28
            }

            Avatar {
                name: "Katherine Johnson"
                size: 28
            }
        }

        FlowLayout {
            objectName: "flow"
            Layout.leftMargin: 24
            Layout.preferredWidth: 300
            spacing: 8
            rowSpacing: 8

            Repeater {
                model: ["Note", "Met", "Message", "Call", "Email", "Other", "A longer kind name"]

                KeycapButton {
                    required property string modelData

                    title: modelData
                }
            }
        }

        AddTagInline {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            chooser: root.chooser
            keys: root.keys
        }

        FooterBar {
            objectName: "footer"
            note: "3 people"
            hints: [{ "label": "Open", "key": Theme.keyLabel("↩") }, { "label": "Actions", "key": Theme.keyLabel("⌘K") },
                    { "label": "Back", "key": "ESC" }]
        }

        FooterBar {
            note: "A note far too long for the space it has next to the hints of this footer bar, cut at the end"
            hints: [{ "label": "Open", "key": Theme.keyLabel("↩") }, { "label": "Open", "key": Theme.keyLabel("↩") }]
        }

        FooterBar {
            hints: [{ "label": "Save", "key": Theme.keyLabel("⌘↩") }]
        }
    }
}
