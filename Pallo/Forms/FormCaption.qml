import QtQuick
import Pallo

// The label over a form's field or block.
Text {
    textFormat: Text.PlainText
    font: Theme.label
    color: Theme.textSecondary
    Accessible.ignored: true
}
