import QtQuick
import Pallo

// The label over a form's field or block.
Text {
    objectName: "formCaption"
    textFormat: Text.PlainText
    font: Theme.label
    color: Theme.textSecondary
    Accessible.ignored: true
}
