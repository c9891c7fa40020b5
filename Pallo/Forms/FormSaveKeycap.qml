import QtQuick
import QtQuick.Layouts
import Pallo

// The save button at the end of a form, showing its key: `shortcut` is the form's save key
// (the scaffold's `saveKey`).
KeycapButton {
    Layout.alignment: Qt.AlignLeft
}
