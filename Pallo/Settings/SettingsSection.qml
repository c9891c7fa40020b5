import QtQuick
import QtQuick.Layouts
import Pallo

// One group of a settings pane: an optional header, its rows on a card, and an optional footnote.
ColumnLayout {
    id: section

    property string header
    property string footer
    default property alias rows: body.data

    Layout.fillWidth: true
    spacing: Theme.settings.rowSpacing / 2

    Text {
        visible: section.header !== ""
        Layout.leftMargin: Theme.settings.groupPadding
        text: section.header
        textFormat: Text.PlainText
        font: Theme.captionMedium
        color: Theme.textSecondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 2 * Theme.settings.groupPadding
        radius: Theme.settings.radius
        color: Theme.cardFill
        border.color: Theme.cardBorderColor
        border.width: Theme.pixel(Screen.devicePixelRatio)

        ColumnLayout {
            id: body

            x: Theme.settings.groupPadding
            y: Theme.settings.groupPadding
            width: parent.width - 2 * Theme.settings.groupPadding
            spacing: Theme.settings.rowSpacing
        }
    }

    SettingsFooter {
        visible: section.footer !== ""
        text: section.footer
    }
}
