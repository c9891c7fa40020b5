import QtQuick
import QtQuick.Layouts
import Pallo

// The selectable list row: a leading view, the title (parts of it in bold, such as the characters a
// search matched) over an optional subtitle, and a trailing view, on a rounded fill when selected
// or hovered (selection wins). The owner decides `isSelected` and `isHovered`; the row handles no
// clicks, pointer or keys. Its whole rectangle, gaps included, is its hit area.
Item {
    id: row

    required property string title
    // Ranges of the title drawn in bold: [[start, length], …] in UTF-16 code units.
    property var titleMatches: []
    // The title's colour; a destructive command's row draws it in Theme.danger.
    property color titleColor: Theme.textPrimary
    // Empty for none.
    property string subtitle
    property bool isSelected: false
    property bool isHovered: false
    // Whether the fill fades between states; off while the selection follows typing.
    property bool animatesFill: true
    property real rowHeight: Theme.chooser.rowHeight
    // Where a long subtitle is cut: Text.ElideLeft, ElideMiddle or ElideRight.
    property int subtitleElide: Text.ElideRight
    // The views before and after the text (a glyph, a colour dot, an avatar; a key badge), declared
    // in place: `leading: Avatar { … }`. The row takes them into its layout.
    property Item leading: null
    property Item trailing: null

    readonly property bool hasSubtitle: subtitle !== ""

    implicitHeight: rowHeight
    height: rowHeight
    Layout.fillWidth: true
    Layout.preferredHeight: rowHeight
    Layout.minimumHeight: rowHeight
    Layout.maximumHeight: rowHeight

    Accessible.role: Accessible.ListItem
    Accessible.name: hasSubtitle ? qsTr("%1, %2").arg(title).arg(subtitle) : title
    Accessible.selected: isSelected

    Rectangle {
        objectName: "rowFill"
        anchors.fill: parent
        radius: Theme.row.radius
        color: row.isSelected ? Theme.selectionFill : row.isHovered ? Theme.hoverFill : "transparent"

        Behavior on color {
            enabled: row.animatesFill && !Theme.reduceMotion

            ColorAnimation {
                duration: Theme.hoverDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.row.padding
        anchors.rightMargin: Theme.row.padding
        spacing: Theme.row.spacing

        Item {
            id: leadingSlot

            Layout.alignment: Qt.AlignVCenter
            visible: row.leading !== null
            implicitWidth: row.leading ? row.leading.implicitWidth : 0
            implicitHeight: row.leading ? row.leading.implicitHeight : 0
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.row.lineSpacing

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.titleMatches.length > 0 ? TextMarkup.highlighted(row.title, row.titleMatches) : row.title
                textFormat: row.titleMatches.length > 0 ? Text.StyledText : Text.PlainText
                font: Theme.bodyMedium
                color: row.titleColor
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                visible: row.hasSubtitle
                text: row.subtitle
                textFormat: Text.PlainText
                font: Theme.captionDigits
                color: Theme.textSecondary
                elide: row.subtitleElide
                maximumLineCount: 1
            }
        }

        Item {
            id: trailingSlot

            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: Theme.row.minimumGap + Theme.row.spacing
            visible: row.trailing !== null
            implicitWidth: row.trailing ? row.trailing.implicitWidth : 0
            implicitHeight: row.trailing ? row.trailing.implicitHeight : 0
        }
    }

    function place(view, slot) {
        if (view) {
            view.parent = slot;
            view.anchors.centerIn = slot;
        }
    }

    onLeadingChanged: place(leading, leadingSlot)
    onTrailingChanged: place(trailing, trailingSlot)
    Component.onCompleted: {
        place(leading, leadingSlot);
        place(trailing, trailingSlot);
    }
}
