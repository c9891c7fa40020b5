import QtQuick
import QtQuick.Layouts
import Pallo

// The AI status mark of a top bar: a pulsing dot while AI works, a "sent to" badge with a cloud
// and the provider's name for a few seconds after data left this computer, else nothing (no room
// taken).
RowLayout {
    id: indicator

    required property AIActivity activity

    spacing: Theme.profile.chipInnerSpacing
    visible: activity.working || activity.sent

    Rectangle {
        id: dot

        objectName: "aiWorking"
        visible: indicator.activity.working
        implicitWidth: Theme.profile.dotSize
        implicitHeight: Theme.profile.dotSize
        radius: width / 2
        color: Theme.accent
        Accessible.role: Accessible.Indicator
        Accessible.name: qsTr("Working")

        SequentialAnimation on opacity {
            running: dot.visible && !Theme.reduceMotion
            loops: Animation.Infinite
            alwaysRunToEnd: false

            NumberAnimation {
                from: Theme.profile.dotDim
                to: 1
                duration: Theme.profile.breathDuration
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                from: 1
                to: Theme.profile.dotDim
                duration: Theme.profile.breathDuration
                easing.type: Easing.InOutQuad
            }
        }
    }

    Rectangle {
        objectName: "aiSent"
        visible: indicator.activity.sent && !indicator.activity.working
        implicitWidth: sentRow.implicitWidth + 2 * Theme.profile.badgeHorizontal
        implicitHeight: sentRow.implicitHeight + 2 * Theme.profile.badgeVertical
        radius: Theme.profile.badgeRadius
        color: Theme.hairline
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Sent to %1").arg(indicator.activity.providerName)

        RowLayout {
            id: sentRow

            anchors.centerIn: parent
            spacing: Theme.profile.badgeSpacing

            SymbolGlyph {
                name: "icloud.and.arrow.up"
                size: Theme.profile.smallSymbol * Theme.fontScale
                color: Theme.textSecondary
            }
            Text {
                text: indicator.activity.providerName
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.textSecondary
                Accessible.ignored: true
            }
        }
    }
}
