import QtQuick
import QtQuick.Layouts
import Pallo

// The save button at the end of a form, showing its key.
KeycapButton {
    shortcut: Theme.keyLabel("⌘↩")
    Layout.alignment: Qt.AlignLeft
}
