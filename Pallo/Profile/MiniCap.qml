import QtQuick
import QtQuick.Controls.Basic
import Pallo

// A tiny key-cap-styled button: the photo controls that appear over the person's picture.
// `accessibility` is its spoken name and its tooltip. Shrinks while pressed. Clicking emits `clicked`.
PressFeedback {
    id: cap

    required property string title
    required property string accessibility

    text: title
    hoverEnabled: true
    leftPadding: Theme.profile.miniCapHorizontal
    rightPadding: Theme.profile.miniCapHorizontal
    topPadding: Theme.profile.miniCapVertical
    bottomPadding: Theme.profile.miniCapVertical
    implicitWidth: leftPadding + implicitContentWidth + rightPadding
    implicitHeight: topPadding + implicitContentHeight + bottomPadding

    Accessible.role: Accessible.Button
    Accessible.name: accessibility
    ToolTip.visible: hovered
    ToolTip.text: accessibility
    ToolTip.delay: 600

    contentItem: Text {
        objectName: "miniCapTitle"
        text: cap.title
        textFormat: Text.PlainText
        font: Theme.micro
        color: Theme.textPrimary
    }

    background: Rectangle {
        radius: Theme.profile.miniCapRadius
        color: Theme.keycapFill
        border.width: Theme.pixel(Screen.devicePixelRatio)
        border.color: Theme.hairlineColor
    }
}
