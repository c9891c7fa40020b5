import QtQuick
import QtQuick.Layouts
import Pallo

// The keyboard-first date field: day, month and (when shown) year typed as numbers, and the hour
// and minute when the editor shows the time. The editor (FormDateEditor, held by the form's model)
// decides what each key does and where the keyboard goes next. Its error is FormDateError's.
RowLayout {
    id: dateField

    required property FormDateEditor editor
    property string label

    spacing: Theme.form.dateSpacing
    Layout.fillWidth: false
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    // Gives the keyboard to the first part, as Tab would.
    function focusFirstPart() {
        dayPart.forceActiveFocus(Qt.TabFocusReason);
    }

    Connections {
        target: dateField.editor

        // Also when the part has the keyboard already: a refused save shows the part with its
        // message.
        function onFocusRequested(which) {
            const parts = [dayPart, monthPart, yearPart, hourPart, minutePart];
            parts[which].forceActiveFocus(Qt.OtherFocusReason);
            dateField.KeepInView.reveal(parts[which]);
        }
    }

    FormDatePart {
        id: dayPart

        objectName: "datePartDay"
        editor: dateField.editor
        which: FormDateEditor.Day
        placeholder: qsTr("DD")
        accessibleName: qsTr("Day")
    }

    Text {
        text: "/"
        font: Theme.body
        color: Theme.textTertiary
    }

    FormDatePart {
        id: monthPart

        objectName: "datePartMonth"
        editor: dateField.editor
        which: FormDateEditor.Month
        placeholder: qsTr("MM")
        accessibleName: qsTr("Month")
    }

    Text {
        visible: dateField.editor.showsYear
        text: "/"
        font: Theme.body
        color: Theme.textTertiary
    }

    FormDatePart {
        id: yearPart

        objectName: "datePartYear"
        visible: dateField.editor.showsYear
        editor: dateField.editor
        which: FormDateEditor.Year
        digits: 4
        placeholder: qsTr("YYYY")
        accessibleName: qsTr("Year")
    }

    FormDatePart {
        id: hourPart

        objectName: "datePartHour"
        visible: dateField.editor.showsTime
        Layout.leftMargin: Theme.form.dateSpacing
        editor: dateField.editor
        which: FormDateEditor.Hour
        placeholder: qsTr("hh")
        accessibleName: qsTr("Hour")
    }

    Text {
        visible: dateField.editor.showsTime
        text: ":"
        font: Theme.body
        color: Theme.textTertiary
    }

    FormDatePart {
        id: minutePart

        objectName: "datePartMinute"
        visible: dateField.editor.showsTime
        editor: dateField.editor
        which: FormDateEditor.Minute
        placeholder: qsTr("mm")
        accessibleName: qsTr("Minute")
    }
}
