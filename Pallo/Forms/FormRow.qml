import QtQuick
import QtQuick.Layouts
import Pallo

// Two fields of a form side by side, sharing the width equally, aligned at the top.
RowLayout {
    spacing: Theme.form.spacing
    Layout.fillWidth: true
}
