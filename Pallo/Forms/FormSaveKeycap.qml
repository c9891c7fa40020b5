import QtQuick
import QtQuick.Layouts
import Pallo

// The save button at the end of a form, showing its key: the `shortcut` of the form's save key
// (its model's `keyCaps.save`).
KeycapButton {
    Layout.alignment: Qt.AlignLeft
}
