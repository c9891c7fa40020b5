import QtQuick
import QtQuick.Layouts
import Pallo

// The strip at the top of the practice's demo panel: the step to do now (or, once all are done, a
// check mark and "That's Pallo."), and "Tutorial" at the end. `row` is the current step's row of
// PracticeChecklist, or an empty object when every step is done.
Rectangle {
    id: strip

    property var row: ({})

    readonly property bool hasTask: row !== undefined && row.title !== undefined

    objectName: "practiceStrip"
    implicitHeight: content.implicitHeight + 2 * Theme.onboarding.stripVertical
    color: Theme.surface
    Accessible.role: Accessible.Heading
    Accessible.name: hasTask ? row.title : qsTr("That's Pallo.")

    Rectangle {
        anchors.fill: parent
        color: Theme.accentSoft
    }

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.leftMargin: Theme.onboarding.stripHorizontal
        anchors.rightMargin: Theme.onboarding.stripHorizontal
        anchors.topMargin: Theme.onboarding.stripVertical
        anchors.bottomMargin: Theme.onboarding.stripVertical
        spacing: Theme.onboarding.stepSpacing

        PracticeTaskLabel {
            visible: strip.hasTask
            Layout.fillWidth: true
            keyText: strip.hasTask ? strip.row.keyText : ""
            title: strip.hasTask ? strip.row.title : ""
            explanation: strip.hasTask ? strip.row.explanation : ""
            state: 1
        }

        Item {
            visible: !strip.hasTask
            Layout.preferredWidth: Theme.onboarding.keyWidth
            Layout.preferredHeight: Theme.onboarding.keyHeight

            PracticeDoneMark {
                anchors.centerIn: parent
            }
        }

        Text {
            visible: !strip.hasTask
            Layout.fillWidth: true
            text: qsTr("That's Pallo.")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.textPrimary
        }

        Text {
            objectName: "practiceStripTutorial"
            text: qsTr("Tutorial")
            textFormat: Text.PlainText
            font: Theme.captionMedium
            color: Theme.accent
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.pixel(Screen.devicePixelRatio)
        color: Theme.accentBorder
    }
}
