import QtQuick
import QtQuick.Layouts
import Pallo

// A section heading of a form, reaching a little beyond the column on each side.
Text {
    textFormat: Text.PlainText
    font: Theme.captionMedium
    color: Theme.textTertiary
    leftPadding: 0
    Layout.fillWidth: true
    Layout.topMargin: Theme.form.labelSpacing
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
