pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Pallo

// The drop-down choice of the settings panes, in the app's tokens: the chosen option on a rounded
// key-cap face with a chevron, and the options on a card under it, the current one on the
// selection fill. A row (SettingsRow) names it with its label.
T.ComboBox {
    id: control

    // Marks the controls a SettingsRow's label names.
    readonly property bool isSettingsControl: true

    implicitWidth: Theme.settings.labelWidth
    implicitHeight: Theme.settings.controlHeight
    leftPadding: Theme.keycap.padding
    rightPadding: Theme.keycap.padding + Theme.keycap.symbolSize * Theme.fontScale + Theme.keycap.spacing
    font: Theme.body
    opacity: enabled ? 1 : Theme.keycap.disabledOpacity
    Accessible.role: Accessible.ComboBox
    // Read with its label ("Appearance, combo box, System"), as a desktop combo box is.
    AccessibleTraits.valueText: displayText
    // The keyboard stays on the box while its options show; a screen reader is told it comes back
    // to the box, with the choice made, as the options close.
    AccessibleTraits.focused: activeFocus && !popup.visible

    contentItem: Text {
        objectName: "settingsComboText"
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    indicator: SymbolGlyph {
        x: control.width - width - Theme.keycap.padding
        y: (control.height - height) / 2
        name: "chevron.down"
        size: Theme.keycap.symbolSize * Theme.fontScale
        color: Theme.textSecondary
    }

    background: Rectangle {
        objectName: "settingsComboFace"
        implicitWidth: Theme.settings.labelWidth
        implicitHeight: Theme.settings.controlHeight
        radius: Theme.keycap.radius
        color: control.down ? Theme.hoverFill : Theme.keycapFill
        border.width: control.FocusMark.shown ? Theme.keycap.focusRingWidth : Theme.keycap.borderWidth
        border.color: control.FocusMark.shown ? Theme.focusRingColor : Theme.keycapBorderColor
    }

    delegate: T.ItemDelegate {
        id: option

        required property int index
        required property var modelData

        // The popup's width less its padding on both sides.
        width: control.width - Theme.settings.rowSpacing
        implicitHeight: Theme.settings.controlHeight
        leftPadding: Theme.keycap.padding
        rightPadding: Theme.keycap.padding
        highlighted: control.highlightedIndex === index
        hoverEnabled: true
        Accessible.name: text
        // The keyboard's option stands for the focus while the options show (the box keeps it),
        // selected, as a desktop drop-down's entry is.
        AccessibleTraits.role: Accessible.ListItem
        AccessibleTraits.selected: option.highlighted
        AccessibleTraits.focused: option.highlighted && control.popup.visible
        text: control.textRole ? modelData[control.textRole] : modelData

        contentItem: Text {
            text: option.text
            textFormat: Text.PlainText
            font: control.font
            color: option.index === control.currentIndex ? Theme.accent : Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        // The keyboard's option: the selection fill edged in the accent, which a fill alone is too
        // faint to find by.
        background: SelectionFill {
            isSelected: option.highlighted
            isHovered: option.hovered
            animates: false
        }
    }

    popup: T.Popup {
        y: control.height + Theme.settings.rowSpacing / 2
        width: control.width
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: Theme.settings.rowSpacing / 2

        contentItem: ListView {
            clip: true
            Accessible.role: Accessible.List
            Accessible.name: control.Accessible.name
            implicitHeight: contentHeight
            model: control.delegateModel // qmllint disable type
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
        }

        background: Rectangle {
            radius: Theme.settings.radius
            color: Theme.cardFill
            border.width: Theme.pixel(Screen.devicePixelRatio)
            border.color: Theme.cardBorderColor
        }
    }
}
