import QtQuick
import QtQuick.Layouts
import Pallo

// One practice step: its key cap, then the title over one line of explanation. The title is in the
// secondary colour while the step is pending.
RowLayout {
    id: label

    property string keyText
    property string title
    property string explanation
    // 0 pending, 1 current, 2 done.
    property int state: 0
    // The key cap's width at least (a checklist gives all its caps one width).
    property real keyWidth: Theme.onboarding.keyWidth

    spacing: Theme.onboarding.stepSpacing

    PracticeKey {
        text: label.keyText
        state: label.state
        minimumWidth: label.keyWidth
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.onboarding.lineSpacing

        Text {
            objectName: "practiceTitle"
            Layout.fillWidth: true
            text: label.title
            textFormat: Text.PlainText
            font: Theme.headline
            color: label.state === 0 ? Theme.textSecondary : Theme.textPrimary
            elide: Text.ElideRight
        }

        Text {
            Layout.fillWidth: true
            text: label.explanation
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.textSecondary
            elide: Text.ElideRight
        }
    }
}
