import QtQuick
import QtQuick.Layouts
import Pallo

// A line of text inside a settings section (a status, a result, an error in red). Selectable, and
// read by assistive technology as the text it shows.
TextEdit {
    property bool isError: false

    Accessible.role: Accessible.StaticText
    AccessibleTraits.role: Accessible.StaticText
    Accessible.name: text

    Layout.fillWidth: true
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font: Theme.caption
    color: isError ? Theme.danger : Theme.textSecondary
    selectionColor: Theme.selectionFill
    selectedTextColor: Theme.textPrimary
}
