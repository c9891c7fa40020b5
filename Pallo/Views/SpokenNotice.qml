import QtQuick
import Pallo

// A sentence a screen reader says when `say(sentence)` is called: a notification shown for a moment
// (Orca speaks a notification as it appears, then its description, the `detail` of
// `sayWithDetail(sentence, detail)`), hidden again at once so it is never read twice. For what
// changes on screen without the keyboard moving (a page that replaces the one the focused button
// was on, a result that arrives later, a search's count). Draws nothing.
Item {
    id: notice

    // The sentence last said, and what was said after it.
    property string text
    property string detail

    function say(sentence: string) {
        sayWithDetail(sentence, "");
    }

    function sayWithDetail(sentence: string, detail: string) {
        if (sentence === "")
            return;
        text = sentence;
        notice.detail = detail;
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
    Accessible.description: detail
}
