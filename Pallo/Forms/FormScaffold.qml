import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// The frame of every edit screen: the top bar, a scrolling column of the screen's fields (the
// field the keyboard is on kept in view, Page Down and Up, Ctrl+Home and End moving along them)
// and the footer of key hints. The form's keys (Ctrl+Enter saves, Escape cancels or asks first)
// are its model's, registered here at the editor priority; the screen hands their caps in from
// its key table (`saveKey`, `cancelKey`).
FocusScope {
    id: scaffold

    // What takes the form's keys (a KeyTarget): the form's model, which each screen sets from its
    // own `model`, or a screen's own adapter of them.
    required property QtObject form
    required property AppRouter router
    required property KeyEventRouter keys
    // The caps of the form's save and cancel keys ("Ctrl+Enter", "Esc").
    required property string saveKey
    required property string cancelKey
    property string title
    property string saveTitle: qsTr("Save")
    // The screen's fields, laid out top to bottom.
    default property alias content: column.data

    KeyHandler {
        router: scaffold.keys
        priority: KeyHandler.EditorPriority
        target: scaffold.form
    }

    // Page Down, Page Up, Ctrl+Home and Ctrl+End move along the fields (the form would swallow
    // the Ctrl chords).
    KeyHandler {
        router: scaffold.keys
        priority: KeyHandler.EditorPriority + 1
        target: scroller.KeepInView
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        FormTopBar {
            title: scaffold.title
            escapeKey: scaffold.cancelKey
        }

        Hairline {
            Layout.fillWidth: true
        }

        Flickable {
            id: scroller

            objectName: "formScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            KeepInView.followsFocus: true
            contentWidth: width
            contentHeight: column.implicitHeight + 2 * Theme.form.margin
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column

                x: Theme.form.margin
                y: Theme.form.margin
                width: scroller.width - 2 * Theme.form.margin
                spacing: Theme.form.spacing
            }
        }

        FooterBar {
            inset: Theme.form.fieldInset
            hints: [{ label: scaffold.saveTitle, key: scaffold.saveKey },
                    { label: qsTr("Cancel"), key: scaffold.cancelKey }]
        }
    }
}
