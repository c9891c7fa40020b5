import QtQuick
import QtQuick.Layouts
import Pallo

// Why a date field holds no date, under the field once a save was refused for it. A notification
// for assistive technology: Orca says one as it shows.
Text {
    required property FormDateEditor editor

    objectName: "dateError"
    visible: editor.error !== ""
    Layout.fillWidth: true
    text: editor.error
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.footnote
    color: Theme.danger
    Accessible.role: Accessible.Notification
    AccessibleTraits.role: Accessible.Notification
    Accessible.name: text
}
