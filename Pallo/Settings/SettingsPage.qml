import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// One pane of the settings window, scrolled when taller than the window. The pane fills the width.
// The control the keyboard moves to is scrolled into view, its focus ring included.
Flickable {
    id: page

    default property alias pane: holder.data
    // The pane's title: a screen reader names the pane the keyboard enters by it.
    property string title

    Accessible.role: Accessible.Pane
    Accessible.name: title
    clip: true
    contentWidth: width
    contentHeight: holder.implicitHeight + 2 * Theme.settings.padding
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    KeepInView.followsFocus: true

    ColumnLayout {
        id: holder

        x: Theme.settings.padding
        y: Theme.settings.padding
        width: page.width - 2 * Theme.settings.padding
    }
}
