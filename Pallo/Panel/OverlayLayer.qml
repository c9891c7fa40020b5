import QtQuick
import Pallo

// What the router's overlay holds, over a dimming backdrop: the actions palette (rising from the
// bottom edge) or a confirmation card (centred, fading). A click on the backdrop closes the
// overlay; with no overlay the layer draws nothing and every click reaches the screen below.
Item {
    id: overlayLayer

    required property AppEnvironment env

    readonly property var overlay: env.router.overlay
    readonly property bool shown: overlay !== undefined
    readonly property bool isConfirm: shown && overlay.isConfirm

    objectName: "overlayLayer"
    enabled: shown

    Rectangle {
        id: backdrop

        objectName: "overlayBackdrop"
        anchors.fill: parent
        color: Theme.overlayScrim
        opacity: overlayLayer.shown ? 1 : 0
        Accessible.ignored: true

        Behavior on opacity {
            enabled: !Theme.reduceMotion

            NumberAnimation {
                duration: Theme.panel.backdropDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: overlayLayer.env.router.dismissOverlay()
        }
    }

    Loader {
        id: palette

        objectName: "paletteLoader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height

        onLoaded: if (!Theme.reduceMotion)
            rise.restart()

        NumberAnimation {
            id: rise

            target: palette
            property: "anchors.bottomMargin"
            from: -palette.height / 4
            to: 0
            duration: Theme.panel.overlayDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: Theme.easeOut
        }
    }

    Loader {
        id: card

        // The request the loaded card answers.
        property string requestID

        objectName: "cardLoader"
        anchors.centerIn: parent

        onLoaded: if (!Theme.reduceMotion)
            fadeIn.restart()

        NumberAnimation {
            id: fadeIn

            target: card.item
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.panel.backdropDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: Theme.easeOut
        }
    }

    onOverlayChanged: update()
    Component.onCompleted: update()

    // The palette's host is made when the palette appears and kept while the overlay stays the
    // palette; a card is made for each request.
    function update() {
        // Read afresh: the bindings above may not have followed the change yet.
        const current = env.router.overlay;
        const confirm = current !== undefined && current.isConfirm;
        if (current !== undefined && !confirm) {
            if (palette.status === Loader.Null)
                palette.setSource(Qt.resolvedUrl("ActionPanelFrame.qml"), {
                        "env": env
                    });
        } else {
            palette.source = "";
        }
        if (confirm) {
            if (card.item === null || card.requestID !== current.requestID) {
                card.requestID = current.requestID;
                card.setSource(Qt.resolvedUrl("ConfirmCard.qml"), {
                        "router": env.router,
                        "keys": env.keys,
                        "requestID": current.requestID,
                        "title": current.title,
                        "message": current.message,
                        "confirmTitle": current.confirmTitle,
                        "destructive": current.destructive
                    });
            }
        } else {
            card.requestID = "";
            card.source = "";
        }
    }
}
