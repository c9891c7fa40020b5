import QtQuick
import Pallo

// A choice of one among a few, as key-cap chips in a flow (its children are FormChoiceChips), and
// one keyboard stop: Tab reaches the group, and the arrows ask for the previous or the next choice
// (`stepped(-1)`, `stepped(1)`; the form's model keeps the rule). While the group has the keyboard
// the chosen chip carries the focus ring. Clicking a chip emits `picked(value)`.
FlowLayout {
    id: group

    // The value of the chosen chip.
    property int chosen: -1

    signal picked(int value)
    signal stepped(int delta)

    spacing: Theme.form.chipSpacing
    rowSpacing: Theme.form.chipSpacing
    activeFocusOnTab: true
    Keys.onLeftPressed: group.stepped(-1)
    Keys.onUpPressed: group.stepped(-1)
    Keys.onRightPressed: group.stepped(1)
    Keys.onDownPressed: group.stepped(1)
}
