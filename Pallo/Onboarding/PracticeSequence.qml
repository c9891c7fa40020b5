pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pallo

// The practice checklist of the welcome window: the three steps in order, each a key cap, title and
// explanation with a check mark once done, joined by thin connectors under the key caps. `rows` are
// PracticeChecklist's: [{keyText, title, explanation, state, accessibleValue, connector}].
ColumnLayout {
    id: sequence

    property var rows: []
    // One width for every key cap, the widest any of them needs, so the titles line up and the
    // connectors stay under the caps' middles.
    readonly property real keyWidth: {
        let widest = Theme.onboarding.keyWidth;
        for (const row of rows)
            widest = Math.max(widest, Math.ceil(keyMetrics.advanceWidth(row.keyText ?? "")) + 2 * Theme.onboarding.keyPadding);
        return Math.min(widest, Theme.onboarding.keyMaxWidth);
    }

    objectName: "practiceSequence"
    spacing: 0

    FontMetrics {
        id: keyMetrics

        font: Theme.keySequence
    }

    // Counted, not listed: new rows (a step done) update the steps in place instead of destroying
    // and remaking the delegates inside the layout (a test run once crashed in Qt 6.4's layout
    // code on a resize after such a rebuild).
    Repeater {
        model: sequence.rows.length

        ColumnLayout {
            id: step

            required property int index
            readonly property var modelData: sequence.rows[index] ?? ({})

            Layout.fillWidth: true
            spacing: 0

            RowLayout {
                objectName: "practiceStep"
                Layout.fillWidth: true
                spacing: Theme.onboarding.stepSpacing
                Accessible.role: Accessible.ListItem
                // Read with its key, as the step shows it ("Open Pallo, Ctrl+Alt+K"); the current
                // step is the selected one, a step done is checked.
                Accessible.name: step.modelData.title + ", " + step.modelData.keyText
                Accessible.description: step.modelData.accessibleValue
                AccessibleTraits.selected: step.modelData.state === 1
                AccessibleTraits.checkable: true
                AccessibleTraits.checked: step.modelData.state === 2

                PracticeTaskLabel {
                    Layout.fillWidth: true
                    keyText: step.modelData.keyText
                    title: step.modelData.title
                    explanation: step.modelData.explanation
                    state: step.modelData.state
                    keyWidth: sequence.keyWidth
                }

                PracticeDoneMark {
                    visible: step.modelData.state === 2
                    scale: visible ? 1 : 0.00001
                    opacity: visible ? 1 : 0

                    Behavior on scale {
                        enabled: !Theme.reduceMotion

                        NumberAnimation {
                            duration: Theme.onboarding.transitionDuration
                            easing.type: Easing.Bezier
                            easing.bezierCurve: Theme.easeOut
                        }
                    }
                }
            }

            Rectangle {
                objectName: "practiceConnector"
                visible: step.modelData.connector === true
                Layout.leftMargin: sequence.keyWidth / 2
                Layout.preferredWidth: Theme.onboarding.connectorWidth
                Layout.preferredHeight: Theme.onboarding.connectorHeight
                color: Theme.increasedContrast ? Theme.hairlineStrong : Theme.hairline
            }
        }
    }
}
