import QtQuick
import Pallo

// One chip of a FormChoiceChips, declared as its child: selected while it holds the group's chosen
// value, ringed while the group has the keyboard; clicking it picks its value.
KeycapButton {
    id: chip

    required property int value
    readonly property FormChoiceChips group: parent as FormChoiceChips

    objectName: "kindChip" + value
    isSelected: group !== null && group.chosen === value
    showsFocusRing: isSelected && group !== null && group.activeFocus
    hasOwnKey: true
    onClicked: if (group)
        group.picked(value)
}
