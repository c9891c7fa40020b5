import QtQuick
import QtQuick.Layouts
import Pallo

// The AI status mark of a top bar: a pulsing dot while AI works, a "sent to" badge with a cloud
// and the provider's name for a few seconds after data left this computer, else nothing (no room
// taken).
RowLayout {
    id: indicator

    // None: the indicator shows nothing.
    required property AIActivity activity
    readonly property bool working: activity !== null && activity.working
    readonly property bool sent: activity !== null && activity.sent && !activity.working
    readonly property string providerName: activity !== null ? activity.providerName : ""

    spacing: Theme.profile.chipInnerSpacing
    visible: working || sent

    Rectangle {
        id: dot

        objectName: "aiWorking"
        visible: indicator.working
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
        visible: indicator.sent
        implicitWidth: sentRow.implicitWidth + 2 * Theme.profile.badgeHorizontal
        implicitHeight: sentRow.implicitHeight + 2 * Theme.profile.badgeVertical
        radius: Theme.profile.badgeRadius
        color: Theme.hairline
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Sent to %1").arg(indicator.providerName)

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
                text: indicator.providerName
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.textSecondary
                Accessible.ignored: true
            }
        }
    }
}
