import QtQuick
import Pallo

// A choice of one among a few, as key-cap chips in a flow (its children are FormChoiceChips), and
// one keyboard stop: Tab reaches the group, which hands the keyboard to its chosen chip, and the
// arrows ask for the previous or the next choice (`stepped(-1)`, `stepped(1)`; the form's model
// keeps the rule), the keyboard following the choice. Tab and Shift+Tab leave the group. The chosen
// chip carries the focus ring while it has the keyboard. Clicking a chip emits `picked(value)`.
FlowLayout {
    id: group

    // The value of the chosen chip.
    property int chosen: -1

    signal picked(int value)
    signal stepped(int delta)

    // The chip holding `chosen`, or null.
    function chosenChip() {
        for (let i = 0; i < children.length; ++i) {
            if (children[i].value === chosen)
                return children[i];
        }
        return null;
    }

    // Whether one of the chips has the keyboard.
    function hasKeyboard() {
        for (let i = 0; i < children.length; ++i) {
            if (children[i].activeFocus)
                return true;
        }
        return false;
    }

    spacing: Theme.form.chipSpacing
    rowSpacing: Theme.form.chipSpacing
    activeFocusOnTab: true
    onActiveFocusChanged: if (activeFocus && chosenChip())
        chosenChip().forceActiveFocus(Qt.TabFocusReason)
    onChosenChanged: if (hasKeyboard() && chosenChip())
        chosenChip().forceActiveFocus(Qt.TabFocusReason)
    Keys.onLeftPressed: group.stepped(-1)
    Keys.onUpPressed: group.stepped(-1)
    Keys.onRightPressed: group.stepped(1)
    Keys.onDownPressed: group.stepped(1)
    // From a chip the focus chain would lead back to the group, which hands the keyboard back.
    Keys.onTabPressed: group.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: group.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
}
