import QtQuick
import QtQuick.Controls.Basic
import Pallo

// The one-line text field of the settings panes, in the app's tokens: a rounded face like a key
// cap's, its border in the focus colour while it has the focus. A row (SettingsRow) names it with
// its label; a field outside a row is named by its placeholder. A field of a preference edits it
// through `setting`, which saves what is typed after a pause, on Enter, when the focus leaves,
// when the window closes and when Pallo quits.
TextField {
    id: field

    // Marks the controls a SettingsRow's label names.
    readonly property bool isSettingsControl: true
    // The preference this field edits; none for a field that only takes an entry.
    property SettingsTextEdit setting: null

    text: setting ? setting.text : ""
    onTextEdited: if (setting)
        setting.edit(text)
    onEditingFinished: if (setting)
        setting.commit()

    implicitHeight: Theme.settings.controlHeight
    leftPadding: Theme.keycap.padding
    rightPadding: Theme.keycap.padding
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font: Theme.body
    color: Theme.textPrimary
    placeholderTextColor: Theme.textTertiary
    selectionColor: Theme.selectionFill
    selectedTextColor: Theme.textPrimary
    opacity: enabled ? 1 : Theme.keycap.disabledOpacity
    Accessible.name: placeholderText

    background: Rectangle {
        objectName: "settingsFieldFace"
        implicitHeight: Theme.settings.controlHeight
        radius: Theme.keycap.radius
        color: Theme.keycapFill
        border.width: field.activeFocus ? Theme.keycap.focusRingWidth : Theme.keycap.borderWidth
        border.color: field.activeFocus ? Theme.focusRingColor : Theme.keycapBorderColor
    }
}
