import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Pallo

// The standard push button, shaped like the key that triggers it: an optional symbol, the title
// and an optional shortcut badge on a key-cap face 30 high.
//
// It hugs its content (never truncating the title for lack of room) unless `expands`, when it
// fills the width it is offered, title at the leading edge and badge at the trailing edge, and
// truncates the title (never the badge) when narrower than its content. It registers no keys:
// `shortcut` only shows the key; the screen's key handler runs the command. Disabling it (itself
// or an ancestor) draws it at 40 % and blocks clicks. Clicking emits `clicked`.
//
// In the panel the keyboard belongs to the key router: a button that a key of the screen reaches
// (`hasOwnKey`) stays off the Tab chain there; any other is a Tab stop, so that the keyboard reaches
// every button. In a window whose root declares `buttonsTakeFocus: true` (the settings and welcome
// windows) every button is on the Tab chain. On the Tab chain a ring outside its face shows where
// the keyboard is (not after a click), and Space, Enter or Return press it.
T.AbstractButton {
    id: control

    property string title
    // A symbol name of the app's table drawn before the title; empty for none.
    property string systemImage
    // The shortcut text shown in a key badge; empty for none.
    property string shortcut
    property bool isSelected: false
    // Switched on: a toggle that is on, the chosen one of a group of choices, a window's default
    // button. Drawn as a filled face with an accent bar along its bottom, unlike the focus ring and
    // the selection's edge, so a control that is on never looks focused.
    property bool isOn: false
    property bool isDestructive: false
    property bool isDimmed: false
    property bool expands: false
    // Draws the focus ring although the button itself has no keyboard focus: a group of buttons
    // that takes the keyboard as one stop marks its chosen button this way.
    property bool showsFocusRing: false
    // Whether Enter and Return press the button while it has the keyboard focus; a button that
    // reads keys of its own (the shortcut recorder while recording) turns it off.
    property bool pressesOnEnter: true
    // Whether the screen's keys reach the button without Tab: a key of the screen presses it (the
    // `shortcut` it shows), the screen's keyboard selection moves onto it, or the group it is in
    // takes the keyboard as one stop.
    property bool hasOwnKey: hasShortcut

    readonly property bool hasSymbol: systemImage !== ""
    readonly property bool hasShortcut: shortcut !== ""
    readonly property color contentColor: isDestructive ? Theme.danger : isDimmed ? Theme.textTertiary : Theme.textPrimary

    // The window the button is in, looked at only for `buttonsTakeFocus`.
    readonly property var hostWindow: Window.window

    text: title
    focusPolicy: hostWindow && hostWindow.buttonsTakeFocus === true ? Qt.StrongFocus : hasOwnKey ? Qt.NoFocus : Qt.TabFocus
    leftPadding: hasSymbol ? Theme.keycap.symbolPadding : Theme.keycap.padding
    rightPadding: Theme.keycap.padding
    topPadding: 0
    bottomPadding: 0
    implicitWidth: leftPadding + row.implicitWidth + rightPadding
    implicitHeight: Theme.keycap.height
    opacity: enabled ? 1 : Theme.keycap.disabledOpacity

    Layout.fillWidth: expands
    Layout.minimumWidth: expands ? 0 : implicitWidth
    Layout.maximumWidth: expands ? Infinity : implicitWidth
    Layout.preferredWidth: implicitWidth

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selected: isSelected
    // Dimmed for what it lacks: spoken as not usable, though it still runs and says what is missing.
    AccessibleTraits.unavailable: isDimmed

    // Space presses the focused button by itself (the template's own key); Enter and Return too.
    Keys.onReturnPressed: event => control.pressFromKeyboard(event)
    Keys.onEnterPressed: event => control.pressFromKeyboard(event)

    function pressFromKeyboard(event) {
        const modifiers = event.modifiers & ~Qt.KeypadModifier;
        if (!control.pressesOnEnter || modifiers !== Qt.NoModifier) {
            event.accepted = false;
            return;
        }
        control.clicked();
    }

    // The whole key sinks while pressed.
    transform: Translate {
        y: control.pressed ? Theme.keycap.pressOffset : 0

        Behavior on y {
            enabled: !Theme.reduceMotion

            NumberAnimation {
                duration: Theme.pressDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }
    }

    // Symbol, title and badge 8 apart, with at least 12 more before the badge; the badge sits at
    // the trailing edge and the title takes what remains, up to its full width.
    Item {
        id: row

        x: control.leftPadding
        width: control.availableWidth
        height: control.height

        readonly property real leadWidth: control.hasSymbol ? symbol.width + Theme.keycap.spacing : 0
        readonly property real trailWidth: control.hasShortcut ? 2 * Theme.keycap.spacing + Theme.keycap.badgeGap + badge.width : 0

        // The title's width measured apart: an elided Text kept its old implicit width after the
        // fonts changed (the desktop's fonts arrive after the first layout), cutting titles short.
        readonly property real titleWidth: Math.ceil(titleMetrics.advanceWidth)

        implicitWidth: leadWidth + titleWidth + trailWidth
        implicitHeight: Math.max(symbol.implicitHeight, titleText.implicitHeight, badge.implicitHeight)

        SymbolGlyph {
            id: symbol

            objectName: "keycapSymbol"
            y: (row.height - height) / 2
            visible: control.hasSymbol
            name: control.systemImage
            color: control.contentColor
        }

        Text {
            id: titleText

            objectName: "keycapTitle"
            x: row.leadWidth
            y: (row.height - height) / 2
            width: Math.max(0, Math.min(row.titleWidth, row.width - row.leadWidth - row.trailWidth))
            text: control.title
            textFormat: Text.PlainText
            font: Theme.bodyMedium
            color: control.contentColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        TextMetrics {
            id: titleMetrics

            text: control.title
            font: titleText.font
        }

        KeyBadge {
            id: badge

            objectName: "keycapBadge"
            x: row.width - width
            y: (row.height - height) / 2
            visible: control.hasShortcut
            text: control.shortcut
            emphasized: control.isSelected || control.isOn
        }
    }

    background: Item {
        implicitHeight: Theme.keycap.height

        Rectangle {
            anchors.fill: parent
            radius: Theme.keycap.radius
            color: Theme.keycapFill
        }

        Rectangle {
            objectName: "keycapSelection"
            anchors.fill: parent
            radius: Theme.keycap.radius
            color: Theme.selectionFill
            visible: control.isSelected || control.isOn
        }

        Rectangle {
            objectName: "keycapEdge"
            x: Theme.keycap.edgeInset
            y: parent.height - Theme.keycap.edgeLift - Theme.keycap.edgeHeight
            width: parent.width - 2 * Theme.keycap.edgeInset
            height: Theme.keycap.edgeHeight
            color: Theme.keycapEdge
        }

        Rectangle {
            objectName: "keycapBorder"
            anchors.fill: parent
            radius: Theme.keycap.radius
            color: "transparent"
            // Selected: an accent edge, which stands out against the face and the ground alike.
            border.width: control.isSelected ? Theme.row.selectionEdge : Theme.keycap.borderWidth
            border.color: control.isSelected ? Theme.accent : Theme.keycapBorderColor
        }

        // Switched on: an accent bar inside the bottom edge, over the key's own band.
        Rectangle {
            objectName: "keycapOnMark"
            visible: control.isOn
            x: Theme.keycap.radius
            y: parent.height - Theme.keycap.onMarkHeight - Theme.keycap.borderWidth
            width: parent.width - 2 * Theme.keycap.radius
            height: Theme.keycap.onMarkHeight
            radius: height / 2
            color: Theme.accent
        }

        // Where the keyboard is: just outside the face, while the keyboard brought the focus here
        // (not after a click) or a group marks this button.
        Rectangle {
            objectName: "keycapFocusRing"
            visible: control.FocusMark.shown || control.showsFocusRing
            anchors.fill: parent
            anchors.margins: -Theme.keycap.focusOutset
            radius: Theme.keycap.radius + Theme.keycap.focusOutset
            color: "transparent"
            border.width: Theme.keycap.focusRingWidth
            border.color: Theme.focusRingColor
        }
    }
}
