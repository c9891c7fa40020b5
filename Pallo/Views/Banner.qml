import QtQuick
import QtQuick.Layouts
import Pallo

// The notice card of a transient banner: a status dot in the style's colour, the message
// (wrapping onto as many lines as it needs) and, when both `actionTitle` and `action` are given,
// an action key cap. At least 38 high; stretches to the width it is offered. Showing, timing out
// and dismissing belong to the router and the banner layer, not to this view.
CardSurface {
    id: banner

    property string message
    property int style: BannerStyle.Info
    // Empty for none.
    property string actionTitle
    property string actionShortcut
    // The action's key said to a screen reader where none is drawn; empty for none.
    property string spokenShortcut
    // A function run by the action key cap, or null.
    property var action: null

    readonly property bool hasAction: typeof action === "function"

    radius: Theme.banner.radius
    leftPadding: Theme.banner.leadingPadding
    rightPadding: hasAction ? Theme.banner.actionTrailingPadding : Theme.banner.trailingPadding
    topPadding: Theme.banner.verticalPadding
    bottomPadding: Theme.banner.verticalPadding
    implicitHeight: Math.max(Theme.banner.minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    Layout.fillWidth: true
    // A notification: Orca says one as it shows (an alert only as a window), with its
    // description, the action and its key ("Undo, Ctrl+Z"). A control's own role is not read on
    // Qt 6.4: the traits give it.
    Accessible.role: Accessible.Notification
    AccessibleTraits.role: Accessible.Notification
    Accessible.name: message
    Accessible.description: {
        if (!hasAction || actionTitle === "")
            return "";
        const key = actionShortcut !== "" ? actionShortcut : spokenShortcut;
        return key !== "" ? qsTr("%1, %2").arg(actionTitle).arg(key) : actionTitle;
    }

    contentItem: RowLayout {
        spacing: Theme.banner.spacing

        Rectangle {
            objectName: "bannerDot"
            implicitWidth: Theme.banner.dotSize
            implicitHeight: Theme.banner.dotSize
            radius: Theme.banner.dotSize / 2
            color: Theme.bannerDotColors[banner.style]
            Accessible.ignored: true
        }

        Text {
            objectName: "bannerMessage"
            text: banner.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.textPrimary
            Layout.fillWidth: true
            // The banner's name says it.
            Accessible.ignored: true
        }

        KeycapButton {
            objectName: "bannerAction"
            visible: banner.actionTitle !== "" && banner.hasAction
            title: banner.actionTitle
            shortcut: banner.actionShortcut
            onClicked: banner.action.call(banner)
        }
    }
}
