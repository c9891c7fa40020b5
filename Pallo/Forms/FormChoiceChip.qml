import QtQuick
import Pallo

// One chip of a FormChoiceChips, declared as its child: a radio button, on while it holds the
// group's chosen value. The group hands it the keyboard while it is the chosen one, so a screen
// reader reads the choice as it moves ("Met, radio button, checked"); clicking it picks its value.
KeycapButton {
    id: chip

    required property int value
    readonly property FormChoiceChips group: parent as FormChoiceChips

    objectName: "kindChip" + value
    isOn: group !== null && group.chosen === value
    showsFocusRing: activeFocus
    hasOwnKey: true
    AccessibleTraits.role: Accessible.RadioButton
    AccessibleTraits.checkable: true
    AccessibleTraits.checked: isOn
    onClicked: if (group)
        group.picked(value)
}
