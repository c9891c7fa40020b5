import QtQuick
import Pallo

// The key cap of a practice step: the key to press in the monospaced face, shrunk to fit (down to
// 70 %), in the secondary colour while pending, the accent while current, the success colour when
// done; the cap is emphasized while current.
KeycapSurface {
    id: key

    property string text
    // 0 pending, 1 current, 2 done.
    property int state: 0

    radius: Theme.onboarding.keyRadius
    emphasized: state === 1
    leftPadding: Theme.onboarding.keyPadding
    rightPadding: Theme.onboarding.keyPadding
    implicitWidth: Theme.onboarding.keyWidth
    implicitHeight: Theme.onboarding.keyHeight
    width: implicitWidth
    height: implicitHeight
    Accessible.ignored: true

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
