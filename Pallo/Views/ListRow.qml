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

    SelectionFill {
        objectName: "rowFill"
        anchors.fill: parent
        isSelected: row.isSelected
        isHovered: row.isHovered
        animates: row.animatesFill
    }

    // Laid out with anchors rather than row and column layouts: a list re-lays its rows on every
    // key, and layouts cost several times as much to polish. What a RowLayout would do: the slots
    // and the text block centred on the row, the text taking the width the slots leave, the
    // spacing only beside a slot that is there, and positions on whole pixels.
    Item {
        id: leadingSlot

        anchors.left: parent.left
        anchors.leftMargin: Theme.row.padding
        y: Math.round((row.height - height) / 2)
        visible: row.leading !== null
        width: row.leading ? Math.ceil(row.leading.implicitWidth) : 0
        height: row.leading ? Math.ceil(row.leading.implicitHeight) : 0
    }

    Item {
        id: texts

        // Where the slots stand does not depend on the row being shown: a delegate waiting in a
        // pool is hidden and must keep its layout.
        anchors.left: row.leading !== null ? leadingSlot.right : parent.left
        anchors.leftMargin: row.leading !== null ? Theme.row.spacing : Theme.row.padding
        anchors.right: row.trailing !== null ? trailingSlot.left : parent.right
        anchors.rightMargin: row.trailing !== null ? Theme.row.minimumGap + 2 * Theme.row.spacing : Theme.row.padding
        y: Math.round((row.height - height) / 2)
        height: row.hasSubtitle ? titleText.height + Theme.row.lineSpacing + subtitleText.height : titleText.height

        Text {
            id: titleText

            objectName: "rowTitle"
            width: parent.width
            text: row.titleMatches.length > 0 ? TextMarkup.highlighted(row.title, row.titleMatches) : row.title
            textFormat: row.titleMatches.length > 0 ? Text.StyledText : Text.PlainText
            font: Theme.bodyMedium
            color: row.titleColor
            elide: Text.ElideRight
            maximumLineCount: 1
            // The row's name says it.
            Accessible.ignored: true
        }

        Text {
            id: subtitleText

            objectName: "rowSubtitle"
            y: titleText.height + Theme.row.lineSpacing
            width: parent.width
            visible: row.hasSubtitle
            text: row.subtitle
            textFormat: Text.PlainText
            font: Theme.captionDigits
            color: Theme.textSecondary
            elide: row.subtitleElide
            maximumLineCount: 1
            Accessible.ignored: true
        }
    }

    Item {
        id: trailingSlot

        anchors.right: parent.right
        anchors.rightMargin: Theme.row.padding
        y: Math.round((row.height - height) / 2)
        visible: row.trailing !== null
        width: row.trailing ? Math.ceil(row.trailing.implicitWidth) : 0
        height: row.trailing ? Math.ceil(row.trailing.implicitHeight) : 0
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
