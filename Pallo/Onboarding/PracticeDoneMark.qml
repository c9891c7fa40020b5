import QtQuick
import Pallo

// The check mark of a done practice step.
SymbolGlyph {
    objectName: "practiceDoneMark"
    name: "checkmark.circle.fill"
    size: Theme.onboarding.doneMarkSize * Theme.fontScale
    color: Theme.success
}
