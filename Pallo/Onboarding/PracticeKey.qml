import QtQuick
import Pallo

// The key cap of a practice step: the key to press in the monospaced face, in the secondary colour
// while pending, the accent while current, the success colour when done; the cap is emphasized
// while current. The cap is `minimumWidth` wide, or wider to hold its text at full size (a
// shortcut such as "Ctrl+Alt+K"), up to keyMaxWidth; only text longer still shrinks to fit (down to
// 70 %).
KeycapSurface {
    id: key

    property string text
    // 0 pending, 1 current, 2 done.
    property int state: 0
    property real minimumWidth: Theme.onboarding.keyWidth
    // The width that holds `text` at full size with the padding.
    readonly property real fittingWidth: Math.ceil(metrics.advanceWidth(text)) + leftPadding + rightPadding

    radius: Theme.onboarding.keyRadius
    emphasized: state === 1
    leftPadding: Theme.onboarding.keyPadding
    rightPadding: Theme.onboarding.keyPadding
    implicitWidth: Math.max(minimumWidth, Math.min(fittingWidth, Theme.onboarding.keyMaxWidth))
    implicitHeight: Theme.onboarding.keyHeight
    width: implicitWidth
    height: implicitHeight
    Accessible.ignored: true

    FontMetrics {
        id: metrics

        font: Theme.keySequence
    }

    contentItem: Text {
        objectName: "practiceKeyText"
        text: key.text
        textFormat: Text.PlainText
        font: Theme.keySequence
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(Theme.keySequence.pixelSize * Theme.onboarding.keyMinimumScale)
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: key.state === 2 ? Theme.success : key.state === 1 ? Theme.accent : Theme.textSecondary
    }
}
