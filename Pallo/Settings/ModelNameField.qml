import QtQuick
import QtQuick.Layouts
import Pallo

// A model name: typed freely in a settings field (the same face as the pane's other fields), or
// picked from the names the model server lists (the button beside the field, shown while there are
// any), which saves it at once. A row (SettingsRow) names it with its label: the name goes to its
// text field, which takes the focus the row gives it.
RowLayout {
    id: field

    // Marks the controls a SettingsRow's label names.
    readonly property bool isSettingsControl: true

    // The preference the field edits.
    required property SettingsTextEdit setting
    required property var names
    property string placeholder: qsTr("Choose a model")

    spacing: Theme.settings.rowSpacing
    // Only the field is read, by the row's label.
    Accessible.ignored: true
    onActiveFocusChanged: if (activeFocus)
        input.forceActiveFocus(Qt.MouseFocusReason)

    SettingsTextField {
        id: input

        objectName: "modelText"
        implicitWidth: 2 * Theme.settings.labelWidth - (listed.visible ? listed.implicitWidth + field.spacing : 0)
        placeholderText: field.placeholder
        setting: field.setting
        Accessible.name: field.Accessible.name !== "" ? field.Accessible.name : field.placeholder
    }

    KeycapButton {
        id: listed

        objectName: "modelList"
        visible: field.names.length > 0
        systemImage: "chevron.down"
        // Named with the field it fills: the chat and the embedding model each have one.
        Accessible.name: field.Accessible.name !== "" ? qsTr("%1, models on the server").arg(field.Accessible.name)
                                                      : qsTr("Models on the server")
        onClicked: menu.popup(listed, 0, listed.height)

        ActionMenu {
            id: menu

            title: listed.Accessible.name
            items: field.names.map(name => ({ title: name, action: name }))
            onTriggered: action => field.setting.choose(action)
        }
    }
}
