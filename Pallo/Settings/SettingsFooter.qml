import QtQuick
import QtQuick.Layouts
import Pallo

// The footnote under a settings section: one text in the caption font, secondary colour.
Text {
    property bool isError: false

    Layout.fillWidth: true
    Layout.leftMargin: Theme.settings.groupPadding
    Layout.rightMargin: Theme.settings.groupPadding
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.caption
    color: isError ? Theme.danger : Theme.textSecondary
    Accessible.name: text
}
