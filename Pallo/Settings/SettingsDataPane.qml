import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pallo

// Data: export and import, the records file's place, left-over records and the reset. The
// confirmations show in place, under the button that asks for them.
ColumnLayout {
    id: pane

    required property DataPaneModel model

    Layout.fillWidth: true
    spacing: Theme.settings.sectionSpacing

    // Runs `change`, which hides `from` and shows `to`: a keyboard on `from` moves on to `to`, so
    // that it is not lost with the hidden button. A question opens with the keyboard on its
    // "Cancel", never on the destructive answer; "Cancel" gives it back to the asking button.
    function passFocus(from: Item, change: var, to: Item) {
        const keyboard = from.activeFocus;
        change();
        if (keyboard)
            to.forceActiveFocus(Qt.TabFocusReason);
    }

    FileChooser {
        id: exportDialog

        objectName: "exportDialog"
        fileMode: FileChooser.SaveFile
        acceptLabel: qsTr("Save")
        nameFilters: [qsTr("JSON files (*.json)")]
        defaultSuffix: "json"
        onAccepted: pane.model.startExport(selectedFile)
    }

    FileChooser {
        id: importDialog

        objectName: "importDialog"
        fileMode: FileChooser.OpenFile
        acceptLabel: qsTr("Open")
        nameFilters: [qsTr("JSON files (*.json)")]
        onAccepted: pane.model.startImport(selectedFile)
    }

    // Opens `dialog` in the documents (or home) folder; one that cannot open is reported.
    function openDialog(dialog) {
        dialog.currentFolder = pane.model.dialogFolder();
        dialog.open();
        if (!dialog.visible)
            pane.model.reportDialogFailure();
    }

    SettingsSection {
        header: qsTr("Backup")
        footer: qsTr("Export writes each person's circles, links, notes and timeline entries to one JSON file; the circles' colours and changed names are not in it. Import merges a file back in, keeping whichever copy of a record is newer.")

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.settings.rowSpacing
            enabled: !pane.model.isWorking

            KeycapButton {
                objectName: "exportButton"
                title: qsTr("Export…")
                onClicked: {
                    exportDialog.selectedFile = pane.model.proposedExportURL();
                    pane.openDialog(exportDialog);
                }
            }

            KeycapButton {
                objectName: "importButton"
                title: qsTr("Import…")
                onClicked: {
                    importDialog.selectedFile = pane.model.proposedImportURL();
                    pane.openDialog(importDialog);
                }
            }

            Item {
                Layout.fillWidth: true
            }

            BusyIndicator {
                visible: pane.model.isWorking
                running: pane.model.isWorking
                implicitWidth: Theme.settings.controlHeight
                implicitHeight: Theme.settings.controlHeight
            }
        }

        SettingsNote {
            objectName: "dataStatus"
            visible: pane.model.status !== ""
            text: pane.model.status
            isError: pane.model.statusIsError
        }
    }

    SettingsSection {
        header: qsTr("Store")
        footer: pane.model.storePath

        KeycapButton {
            title: qsTr("Show in File Manager")
            onClicked: pane.model.showInFileManager()
        }
    }

    SettingsSection {
        visible: pane.model.orphanCount >= 1 || pane.model.isConfirmingPrune
        header: qsTr("Left over")
        footer: qsTr("Pallo keeps what it knows about someone after they leave your address book, in case they come back or an account was slow to sync.")

        KeycapButton {
            id: askPrune

            visible: !pane.model.isConfirmingPrune
            title: pane.model.leftOverTitle
            enabled: !pane.model.isWorking
            onClicked: pane.passFocus(askPrune, () => pane.model.askPrune(), cancelPrune)
        }

        SettingsQuestion {
            visible: pane.model.isConfirmingPrune
            title: pane.model.pruneQuestion
            detail: pane.model.pruneDetail

            KeycapButton {
                title: qsTr("Remove")
                isDestructive: true
                onClicked: pane.model.startPrune()
            }

            KeycapButton {
                id: cancelPrune

                title: qsTr("Cancel")
                onClicked: pane.passFocus(cancelPrune, () => pane.model.cancelPrune(), askPrune)
            }
        }
    }

    SettingsSection {
        footer: qsTr("Removes everything Pallo has added and leaves your contacts alone.")

        KeycapButton {
            id: askReset

            visible: !pane.model.isConfirmingReset
            title: qsTr("Reset Pallo data…")
            isDestructive: true
            enabled: !pane.model.isWorking
            onClicked: pane.passFocus(askReset, () => pane.model.isConfirmingReset = true, cancelReset)
        }

        SettingsQuestion {
            objectName: "resetQuestion"
            visible: pane.model.isConfirmingReset
            title: qsTr("Reset Pallo data?")
            detail: qsTr("Everyone's circles, links, notes and timelines, and the starred and recent lists, are deleted; the circles themselves stay, empty. Your address book is not touched.")

            KeycapButton {
                title: qsTr("Reset")
                isDestructive: true
                onClicked: pane.model.startReset()
            }

            KeycapButton {
                id: cancelReset

                title: qsTr("Cancel")
                onClicked: pane.passFocus(cancelReset, () => pane.model.isConfirmingReset = false, askReset)
            }
        }
    }
}
