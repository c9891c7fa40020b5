import QtQuick
import QtQuick.Layouts
import Pallo

// A section heading of a form: the list's section header, reaching beyond the column on each
// side by its own inset, so that its text lines up with the fields.
SectionHeader {
    first: true
    Layout.fillWidth: true
    Layout.leftMargin: -Theme.form.sectionOutset
    Layout.rightMargin: -Theme.form.sectionOutset
}
