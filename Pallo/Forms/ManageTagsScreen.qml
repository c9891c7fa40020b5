import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// Manage circles: the "New circle" field over the list of circles. Every change takes effect at
// once; the keys (Return, Escape, arrows, Delete, Ctrl+R) are the model's.
FocusScope {
    id: screen

    required property ManageTagsViewModel model
    required property AppRouter router
    required property KeyEventRouter keys

    objectName: "manageTagsScreen"

    KeyHandler {
        router: screen.keys
        priority: KeyHandler.EditorPriority
        target: screen.model
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        FormTopBar {
            title: qsTr("Manage circles")
            escapeKey: screen.model.keyCap("close")
        }

        Hairline {
            Layout.fillWidth: true
        }

        Flickable {
            id: scroller

            objectName: "tagList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 2 * Theme.form.listEndMargin
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            KeepInView.followsFocus: true
            KeepInView.duration: Theme.form.scrollDuration

            ColumnLayout {
                id: column

                x: Theme.form.listSideMargin
                y: Theme.form.listEndMargin
                width: scroller.width - 2 * Theme.form.listSideMargin
                spacing: Theme.form.listSpacing

                FormField {
                    id: newField

                    objectName: "newTagField"
                    Layout.leftMargin: Theme.form.fieldInset
                    Layout.rightMargin: Theme.form.fieldInset
                    label: qsTr("New circle")
                    placeholder: qsTr("Type a name and press Enter")
                    autofocus: true
                    text: screen.model.newTagName
                    onEdited: text => screen.model.newTagName = text
                }

                SectionHeader {
                    objectName: "tagCount"
                    Layout.fillWidth: true
                    text: qsTr("Circles")
                    trailing: String(tags.count)
                }

                Repeater {
                    id: tags

                    // The row whose colour dot had the keyboard when its colour changed: the rows
                    // are made anew, and the new row's dot takes the keyboard back.
                    property string refocusDotOf

                    model: screen.model.rowItems

                    ManageTagsRow {
                        required property var modelData

                        rowID: modelData.id
                        name: modelData.name
                        colorIndex: modelData.colorIndex
                        subtitle: modelData.subtitle
                        isSelected: modelData.isSelected
                        isEditing: modelData.isEditing
                        KeepInView.selected: isSelected
                    }

                    onItemAdded: (index, item) => {
                        const id = item.rowID;
                        item.renameKey = screen.model.keyCap("rename");
                        item.deleteKey = screen.model.keyCap("remove");
                        item.editingName = Qt.binding(() => screen.model.editingName);
                        item.selectRequested.connect(() => screen.model.select(id));
                        item.renameRequested.connect(() => { screen.model.select(id); screen.model.beginRename(); });
                        item.deleteRequested.connect(() => { screen.model.select(id); screen.model.requestDelete(); });
                        item.colorRequested.connect(() => {
                            tags.refocusDotOf = item.dotHasFocus ? id : "";
                            screen.model.cycleColor(id);
                        });
                        if (id === tags.refocusDotOf) {
                            tags.refocusDotOf = "";
                            item.focusDot();
                        }
                        item.renameEdited.connect(text => screen.model.editingName = text);
                    }
                }
            }
        }

        FooterBar {
            inset: Theme.form.fieldInset
            hints: screen.model.footerHints
        }
    }

    Connections {
        target: screen.model

        function onEditingChanged() {
            if (screen.model.editingID === "")
                newField.focusField();
        }
    }
}
