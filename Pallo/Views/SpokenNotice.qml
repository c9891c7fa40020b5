import QtQuick
import Pallo

// A sentence a screen reader says when `say(sentence)` is called: a notification shown for a moment (Orca
// speaks a notification as it appears), hidden again at once so it is never read twice. For what
// changes on screen without the keyboard moving (a page that replaces the one the focused button
// was on, a result that arrives later). Draws nothing.
Item {
    id: notice

    // The sentence last said.
    property string text

    function say(sentence: string) {
        if (sentence === "")
            return;
        text = sentence;
        visible = true;
        visible = false;
    }

    objectName: "spokenNotice"
    visible: false
    width: 0
    height: 0
    Accessible.role: Accessible.Notification
    AccessibleTraits.role: Accessible.Notification
    Accessible.name: text
}
