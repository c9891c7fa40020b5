pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic

// A small pop-up menu of actions: `items` is [{ title, action }, …], read each time the menu
// opens; choosing one emits `triggered(action)`. Used for a circle chip's context menu and a link's
// More menu.
Menu {
    id: menu

    property var items: []

    signal triggered(string action)

    Component {
        id: entry

        MenuItem {
            property string actionID

            onTriggered: menu.triggered(actionID)
        }
    }

    onAboutToShow: {
        while (count > 0)
            takeItem(0).destroy();
        for (const item of items)
            addItem(entry.createObject(null, { text: item.title, actionID: item.action }));
    }
}
