pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Pallo

// A small pop-up menu of actions: `items` is [{ title, action }, …], read each time the menu
// opens; choosing one emits `triggered(action)`. Its `title` (not drawn) is its accessible name:
// what it acts on ("More options for Instagram"). Used for a circle chip's context menu, a link's
// More menu and the model names of the AI settings. Drawn as a card; the entry the keyboard or
// the pointer is on carries the selection's mark.
//
// While open, the menu has the keyboard; closed, it gives the keyboard back to the item that had
// it. `triggered` comes after that, from the event loop rather than from inside the chosen entry's
// own signal: what it runs may replace the screen, menu and entry included, and may move the
// keyboard on.
Menu {
    id: menu

    property var items: []
    // The action of the entry chosen while the menu was open; empty for none.
    property string chosen
    // The item that had the keyboard when the menu opened.
    property Item focusBefore: null

    signal triggered(string action)

    // Opens the menu under `item` for the keyboard (the Menu key, Shift+F10): its first entry is
    // highlighted and has the keyboard, so Return chooses it and a screen reader speaks it.
    function popupForKeyboard(item) {
        popup(item, 0, item.height);
        if (count > 0)
            currentIndex = 0;
    }

    // Room round the entries for the selection's edge.
    padding: Theme.row.selectionEdge * 2

    background: Rectangle {
        implicitWidth: Theme.row.menuWidth
        color: Theme.cardFill
        border.color: Theme.cardBorderStrong
        radius: Theme.row.radius
    }

    Component {
        id: entry

        MenuItem {
            id: entryItem

            property string actionID

            leftPadding: Theme.row.padding
            rightPadding: Theme.row.padding
            topPadding: Theme.row.menuEntryPadding
            bottomPadding: Theme.row.menuEntryPadding
            contentItem: Text {
                text: entryItem.text
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.textPrimary
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            background: SelectionFill {
                isSelected: entryItem.highlighted
                animates: false
            }
            onTriggered: menu.chosen = actionID
        }
    }

    onAboutToShow: {
        focusBefore = parent ? parent.Window.activeFocusItem : null;
        while (count > 0)
            takeItem(0).destroy();
        for (const item of items)
            addItem(entry.createObject(null, { text: item.title, actionID: item.action }));
    }

    onClosed: {
        if (focusBefore && focusBefore.visible)
            focusBefore.forceActiveFocus(Qt.PopupFocusReason);
        focusBefore = null;
        const action = chosen;
        chosen = "";
        if (action !== "")
            Qt.callLater(menu.triggered, action);
    }
}
