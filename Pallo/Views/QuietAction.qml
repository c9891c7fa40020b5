import QtQuick
import QtQuick.Layouts
import Pallo

// A low-key text button for secondary actions: an optional symbol, a short title and an optional
// key badge, with no face of its own until hovered (a soft fill) or selected (accent title, lit
// badge). It tracks the pointer itself and registers no keys: `shortcut` only shows the key.
// Shrinks slightly while pressed (PressFeedback), fades while disabled. Clicking emits `clicked`.
//
// One that no key of the screen reaches (`hasOwnKey` false) is a Tab stop, as a key-cap button is:
// a ring shows where the keyboard is (not after a click), and Space, Enter or Return press it.
PressFeedback {
    id: control

    required property string title
    // A symbol name of the app's table drawn before the title; empty for none.
    property string systemImage
    // The shortcut text shown in a key badge; empty for none.
    property string shortcut
    property bool isSelected: false
    // Whether the screen's keys reach it without Tab: a key of the screen presses it (the
    // `shortcut` it shows) or the screen's keyboard selection moves onto it.
    property bool hasOwnKey: shortcut !== ""

    readonly property color contentColor: isSelected ? Theme.accent : Theme.textSecondary

    text: title
    hoverEnabled: true
    focusPolicy: hasOwnKey ? Qt.NoFocus : Qt.TabFocus
    leftPadding: Theme.quietAction.horizontalPadding
    rightPadding: Theme.quietAction.horizontalPadding
    topPadding: Theme.quietAction.verticalPadding
    bottomPadding: Theme.quietAction.verticalPadding
    implicitWidth: leftPadding + implicitContentWidth + rightPadding
    implicitHeight: topPadding + implicitContentHeight + bottomPadding

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selected: isSelected

    opacity: enabled ? 1 : Theme.keycap.disabledOpacity

    // Space presses the focused action by itself (the template's own key); Enter and Return too.
    Keys.onReturnPressed: event => control.pressFromKeyboard(event)
    Keys.onEnterPressed: event => control.pressFromKeyboard(event)

    function pressFromKeyboard(event) {
        if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier) {
            event.accepted = false;
            return;
        }
        control.clicked();
    }

    contentItem: RowLayout {
        spacing: Theme.quietAction.spacing

        SymbolGlyph {
            objectName: "quietSymbol"
            visible: control.systemImage !== ""
            name: control.systemImage
            size: Theme.quietAction.symbolSize * Theme.fontScale
            color: control.contentColor
        }

        Text {
            objectName: "quietTitle"
            Layout.fillWidth: true
            text: control.title
            textFormat: Text.PlainText
            font: Theme.label
            color: control.contentColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        KeyBadge {
            visible: control.shortcut !== ""
            text: control.shortcut
            emphasized: control.isSelected
        }
    }

    background: SelectionFill {
        objectName: "quietFill"
        radius: Theme.quietAction.radius
        isSelected: control.isSelected
        isHovered: control.hovered

        // Where the keyboard is: just outside the fill, while the keyboard brought the focus here.
        Rectangle {
            objectName: "quietFocusRing"
            visible: control.FocusMark.shown
            anchors.fill: parent
            anchors.margins: -Theme.keycap.focusOutset
            radius: Theme.quietAction.radius + Theme.keycap.focusOutset
            color: "transparent"
            border.width: Theme.keycap.focusRingWidth
            border.color: Theme.focusRingColor
        }
    }
}
