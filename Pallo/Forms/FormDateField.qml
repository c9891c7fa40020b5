import QtQuick
import QtQuick.Layouts
import Pallo

// The keyboard-first date field: day, month and (when shown) year typed as numbers, and the hour
// and minute when `showsTime`. Every edit reports all parts through `partsEdited`; the model keeps
// the last parts that make a date, and a part left on a value that makes none shows the model's
// value again once the focus leaves it.
RowLayout {
    id: dateField

    property int day: 1
    property int month: 1
    property int year: 2000
    property int hour: 0
    property int minute: 0
    property bool showsYear: true
    property bool showsTime: false
    property string label

    signal partsEdited(int day, int month, int year, int hour, int minute)

    spacing: Theme.form.dateSpacing
    Layout.fillWidth: false
    Accessible.role: Accessible.Grouping
    Accessible.name: label

    function report() {
        dateField.partsEdited(parseInt(dayPart.text, 10), parseInt(monthPart.text, 10),
                              yearPart.visible ? parseInt(yearPart.text, 10) : dateField.year,
                              parseInt(hourPart.text, 10), parseInt(minutePart.text, 10));
    }

    FormDatePart {
        id: dayPart

        objectName: "datePartDay"
        value: dateField.day
        digits: 2
        placeholder: qsTr("DD")
        accessibleName: qsTr("Day")
        onEdited: dateField.report()
    }

    Text {
        text: "/"
        font: Theme.body
        color: Theme.textTertiary
    }

    FormDatePart {
        id: monthPart

        objectName: "datePartMonth"
        value: dateField.month
        digits: 2
        placeholder: qsTr("MM")
        accessibleName: qsTr("Month")
        onEdited: dateField.report()
    }

    Text {
        visible: dateField.showsYear
        text: "/"
        font: Theme.body
        color: Theme.textTertiary
    }

    FormDatePart {
        id: yearPart

        objectName: "datePartYear"
        visible: dateField.showsYear
        value: dateField.year
        digits: 4
        placeholder: qsTr("YYYY")
        accessibleName: qsTr("Year")
        onEdited: dateField.report()
    }

    FormDatePart {
        id: hourPart

        objectName: "datePartHour"
        visible: dateField.showsTime
        Layout.leftMargin: Theme.form.dateSpacing
        value: dateField.hour
        digits: 2
        placeholder: qsTr("hh")
        accessibleName: qsTr("Hour")
        onEdited: dateField.report()
    }

    Text {
        visible: dateField.showsTime
        text: ":"
        font: Theme.body
        color: Theme.textTertiary
    }

    FormDatePart {
        id: minutePart

        objectName: "datePartMinute"
        visible: dateField.showsTime
        value: dateField.minute
        digits: 2
        placeholder: qsTr("mm")
        accessibleName: qsTr("Minute")
        onEdited: dateField.report()
    }
}
