import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Pallo

// The search field row at the top of the search screen: a people glyph, the query field
// ("Search contacts…"), the place of the AI activity indicator and an optional short summary at the
// trailing end, shown whole (the field gives up the width it needs). The field reacts to nothing
// itself: the screen follows `textEdited` and takes keys through its key router.
Item {
    id: bar

    // The query shown in the field.
    required property string text
    // A short status at the trailing end; empty for none.
    property string summary
    // What a screen reader says after a new summary (the best match, selected); empty for nothing.
    // Read once the summary's change is handled: the selection follows the count.
    property var spokenAfterSummary: function () {
        return "";
    }
    // Whether the field has keyboard focus; setting it true puts the caret into the field.
    property bool focused: false
    // The AI activity shown between the field and the summary; none: no indicator.
    property AIActivity activity: null

    // The user changed the query.
    signal textEdited(string text)

    // Puts the caret into the field now, whatever `focused` says.
    function takeFocus() {
        field.forceActiveFocus();
    }

    implicitHeight: Theme.bar.commandHeight
    height: Theme.bar.commandHeight
    Layout.fillWidth: true

    // The query as the user last typed it: the summary said is the one of what they typed, not of
    // a query set for them (cleared when a person opens).
    property string typedQuery

    // The summary last said since the query was last empty: one that comes back after the search
    // passed through another state (a key that finds the same while the search runs) is not said
    // again.
    property string saidSummary

    onTextChanged: {
        if (text === "")
            saidSummary = "";
    }

    // A screen reader says the new summary while the field has the keyboard (below).
    onSummaryChanged: {
        if (field.activeFocus && summary !== "" && summary !== saidSummary && field.text === typedQuery) {
            saidSummary = summary;
            Qt.callLater(bar.sayNotice); // qmllint disable type
        }
    }

    function sayNotice() {
        summaryNotice.sayWithDetail(bar.summary, bar.spokenAfterSummary()); // qmllint disable type
    }

    onFocusedChanged: {
        if (focused && !field.activeFocus) {
            field.forceActiveFocus();
        }
    }
    Component.onCompleted: {
        if (focused) {
            field.forceActiveFocus();
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.bar.commandPadding
        anchors.rightMargin: Theme.bar.commandPadding
        spacing: Theme.bar.commandSpacing

        IconGlyph {
            Layout.preferredWidth: Theme.bar.commandGlyphFrame
            systemName: "person.2"
            size: Theme.bar.commandGlyphSize
            tint: Theme.textSecondary
        }

        TextField {
            id: field

            objectName: "queryField"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            text: bar.text
            placeholderText: qsTr("Search contacts…")
            placeholderTextColor: Theme.textTertiary
            font: Theme.searchField
            color: Theme.textPrimary
            selectionColor: Theme.accentSoft
            selectedTextColor: Theme.textPrimary
            verticalAlignment: TextInput.AlignVCenter
            background: null
            padding: 0
            leftPadding: 0
            rightPadding: 0
            Accessible.name: qsTr("Search contacts")
            // The count of what the query found, spoken with the field.
            Accessible.description: bar.summary
            onTextEdited: {
                bar.typedQuery = text;
                bar.textEdited(text);
            }
            onActiveFocusChanged: bar.focused = activeFocus
        }

        AIActivityIndicator {
            objectName: "aiActivity"
            activity: bar.activity
        }

        Text {
            objectName: "commandSummary"
            visible: bar.summary !== ""
            text: bar.summary
            textFormat: Text.PlainText
            font: Theme.footnoteDigits
            color: Theme.textTertiary
            wrapMode: Text.NoWrap
            Layout.minimumWidth: implicitWidth
            // The field's description says it.
            Accessible.ignored: true
        }
    }

    // The summary as a notification, said each time the summary changes while the field has the
    // keyboard, then the best match. The field's description cannot carry the change: Qt 6.4 sends
    // its change without the new text.
    SpokenNotice {
        id: summaryNotice

        objectName: "summaryNotice"
    }
}
