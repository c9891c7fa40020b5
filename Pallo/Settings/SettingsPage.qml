import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// One pane of the settings window, scrolled when taller than the window. The pane fills the width.
// The control the keyboard moves to is scrolled into view, its focus ring included.
Flickable {
    id: page

    default property alias pane: holder.data

    clip: true
    contentWidth: width
    contentHeight: holder.implicitHeight + 2 * Theme.settings.padding
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Connections {
        target: page.Window.window

        function onActiveFocusItemChanged() {
            page.reveal(page.Window.window.activeFocusItem);
        }
    }

    // Scrolls `item`, when it is a control of this pane, into view with the smallest movement.
    function reveal(item) {
        let inside = item;
        while (inside && inside !== holder)
            inside = inside.parent;
        if (!inside || !page.visible)
            return;
        const margin = Theme.keycap.focusOutset + Theme.keycap.focusRingWidth;
        const top = item.mapToItem(page.contentItem, 0, 0).y - margin;
        page.contentY = ProfileLayout.revealOffset(page.contentY, page.height, top, item.height + 2 * margin,
                                                   page.contentHeight);
    }

    ColumnLayout {
        id: holder

        x: Theme.settings.padding
        y: Theme.settings.padding
        width: page.width - 2 * Theme.settings.padding
    }
}
