import QtQuick
import QtQuick.Layouts
import Pallo

// A small key cap showing a shortcut text ("Esc", "Ctrl+K") in the monospaced face: the hint next
// to a command. Always exactly the size of its text: never truncated, wrapped or stretched.
// `text` is shown unchanged; callers pass key names through Theme.keyLabel.
KeycapSurface {
    id: badge

    property string text

    radius: Theme.keyBadgeMetrics.radius
    leftPadding: Theme.keyBadgeMetrics.horizontalPadding
    rightPadding: Theme.keyBadgeMetrics.horizontalPadding
    topPadding: Theme.keyBadgeMetrics.verticalPadding
    bottomPadding: Theme.keyBadgeMetrics.verticalPadding
    width: implicitWidth
    height: implicitHeight
    Layout.minimumWidth: implicitWidth
    Layout.maximumWidth: implicitWidth
    Layout.minimumHeight: implicitHeight
    Layout.maximumHeight: implicitHeight
    Accessible.ignored: true

    contentItem: Text {
        objectName: "keyBadgeText"
        text: badge.text
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        font: Theme.keyBadge
        color: badge.emphasized ? Theme.accent : Theme.textSecondary
    }
}
