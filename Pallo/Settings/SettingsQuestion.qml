import QtQuick
import QtQuick.Layouts
import Pallo

// A question asked in place, under the button that asks it: the question and what follows from the
// answer as one note, then the answers in a row. For assistive technology it is a group named by the
// question and described by the rest, so a screen reader says both as the keyboard enters it.
ColumnLayout {
    id: question

    // The question itself ("Reset Pallo data?") and what answering it does.
    property string title
    property string detail
    default property alias answers: row.data

    Layout.fillWidth: true
    spacing: Theme.settings.rowSpacing

    Accessible.role: Accessible.Grouping
    Accessible.name: title
    Accessible.description: detail

    SettingsNote {
        objectName: "questionText"
        text: question.detail === "" ? question.title : question.title + " " + question.detail
    }

    RowLayout {
        id: row

        spacing: Theme.settings.rowSpacing
    }
}
