pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The key-hint strip at the bottom of a screen, under a one-pixel line: an optional note at the
// leading end (cut with an ellipsis when long) and, at the trailing end, one group per hint of its
// label and its key in a badge. Hint groups are never cut; hints are shown in order, repeated ones
// included, the most important first: where the footer is too narrow for all of them, the last
// ones are left out whole.
Item {
    id: footer

    // A note at the leading end; empty for none.
    property string note
    // The hints in order: [{ label: "Open", key: "Enter" }, …], or a list model with the roles label
    // and key (whose rows change in place); `key` is shown as given.
    property var hints: []
    // The horizontal padding on both sides.
    property real inset: Theme.bar.commandPadding

    // A list of hints (a script array or a list from C++, which is no Array) is drawn in slots
    // kept from one list to the next, only ever more of them: typing changes the search's hints
    // twice a key, and each new list would otherwise make every hint's items anew. A list model
    // changes its rows in place itself.
    readonly property bool hintsAreList: hints !== null && hints !== undefined && typeof hints.length === "number"
    property int slots: 0

    function fitSlots() {
        if (hintsAreList && hints.length > slots)
            slots = hints.length;
    }

    onHintsChanged: fitSlots()
    Component.onCompleted: fitSlots()

    // How many hints, from the first, fit beside the least room the note keeps.
    readonly property int shownCount: {
        let room = width - 2 * inset - Theme.bar.footerMinimumGap - Theme.bar.footerSpacing;
        let shown = 0;
        for (let i = 0; i < hintSlots.count; ++i) {
            const hint = hintSlots.itemAt(i);
            if (!hint || hint.entry === null)
                break;
            room -= Theme.bar.footerSpacing + hint.need;
            if (room < 0)
                break;
            ++shown;
        }
        return shown;
    }

    implicitHeight: Theme.bar.footerHeight
    height: Theme.bar.footerHeight
    Layout.fillWidth: true

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: footer.inset
        anchors.rightMargin: footer.inset
        spacing: Theme.bar.footerSpacing

        Text {
            objectName: "footerNote"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            // Keeps the least gap before the hints when the note is long.
            Layout.rightMargin: Theme.bar.footerMinimumGap + Theme.bar.footerSpacing
            text: footer.note
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.textTertiary
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        // The hints in a row of their own: a repeater's items made anew (when the slots or the
        // model change) are never the layout's own, which Qt 6.4 could read after they were
        // deleted when the footer is resized next.
        Row {
            objectName: "footerHints"
            spacing: Theme.bar.footerSpacing
            Layout.minimumWidth: implicitWidth

            Repeater {
                id: hintSlots

                model: footer.hintsAreList ? footer.slots : footer.hints

                RowLayout {
                    id: hint

                    required property int index
                    required property var model
                    // The list's hint in this slot (none: the slot is hidden), or the model's row with
                    // its roles.
                    readonly property var entry: footer.hintsAreList ? footer.hints[hint.index] ?? null : hint.model.modelData ?? hint.model

                    // Its width, shown or not.
                    readonly property real need: hintLabel.implicitWidth + spacing + hintKey.implicitWidth

                    visible: entry !== null && index < footer.shownCount
                    spacing: Theme.bar.hintSpacing
                    Accessible.role: Accessible.StaticText
                    Accessible.name: entry ? qsTr("%1, %2").arg(entry.label).arg(entry.key) : ""

                    Text {
                        id: hintLabel

                        text: hint.entry?.label ?? ""
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.textSecondary
                        wrapMode: Text.NoWrap
                        Accessible.ignored: true
                    }

                    KeyBadge {
                        id: hintKey

                        text: hint.entry?.key ?? ""
                    }
                }
            }
        }
    }

    Hairline {
        objectName: "footerLine"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }
}
