import QtQuick
import Pallo

// One tab of the settings window's strip: its symbol over its title, on the selection fill (symbol
// and title in the accent colour) when it is the pane shown. It hugs its content, so a title is never
// cut; the window is kept wide enough for the whole strip. Clicking emits `clicked`.
PressFeedback {
    id: tab

    property string title
    property string systemImage
    property bool isSelected: false

    readonly property color contentColor: isSelected ? Theme.accent : Theme.textSecondary

    text: title
    hoverEnabled: true
    padding: Theme.settings.tabPadding
    topPadding: Theme.settings.tabPadding / 2
    bottomPadding: Theme.settings.tabPadding / 2
    implicitWidth: Math.max(Theme.settings.tabMinimumWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    Accessible.name: title
    AccessibleTraits.role: Accessible.PageTab
    AccessibleTraits.selected: isSelected

    contentItem: Column {
        spacing: Theme.settings.tabSpacing

        SymbolGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: tab.systemImage
            size: Theme.settings.tabSymbolSize * Theme.fontScale
            color: tab.contentColor
        }

        Text {
            objectName: "settingsTabTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.title
            textFormat: Text.PlainText
            font: Theme.captionMedium
            color: tab.contentColor
        }
    }

    background: Rectangle {
        radius: Theme.settings.radius
        color: tab.isSelected ? Theme.selectionFill : tab.hovered ? Theme.hoverFill : "transparent"
    }
}
