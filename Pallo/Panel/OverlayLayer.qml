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

        // Closing: the palette sinks to the bottom edge while it fades, then goes. Its host passes
        // every key meanwhile (the palette is no longer the overlay).
        SequentialAnimation {
            id: sink

            ParallelAnimation {
                NumberAnimation {
                    target: palette
                    property: "anchors.bottomMargin"
                    to: -palette.height / 4
                    duration: Theme.panel.overlayDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeOut
                }
                NumberAnimation {
                    target: palette
                    property: "opacity"
                    to: 0
                    duration: Theme.panel.overlayDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeOut
                }
            }
            ScriptAction {
                script: overlayLayer.unloadPalette()
            }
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

        // Closing: the answered card fades, then goes. Its keys pass meanwhile (its request is no
        // longer the overlay).
        SequentialAnimation {
            id: fadeOut

            NumberAnimation {
                target: card.item
                property: "opacity"
                to: 0
                duration: Theme.panel.backdropDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
            ScriptAction {
                script: overlayLayer.unloadCard()
            }
        }
    }

    onOverlayChanged: update()
    Component.onCompleted: update()

    // The keyboard goes back where it was on the screen when the overlay goes and leaves it
    // nowhere (a form's field after "Discard changes?" is answered Cancel): the item it last left
    // outside the overlay, while that item is still there to take it. A screen that places the
    // keyboard itself when the overlay goes (search, the person page) has done so by then.
    property Item screenFocus: null

    Connections {
        target: overlayLayer.Window.window

        function onActiveFocusItemChanged() {
            const item = overlayLayer.Window.activeFocusItem;
            if (item && !overlayLayer.holds(item) && !overlayLayer.within(item))
                overlayLayer.screenFocus = item;
        }
    }

    onShownChanged: {
        if (!shown)
            giveFocusBack.restart();
    }

    Timer {
        id: giveFocusBack

        interval: 0
        onTriggered: {
            const item = overlayLayer.Window.activeFocusItem;
            // Left on no item, on the layer's card or on a scope around the whole panel.
            const nowhere = !item || overlayLayer.holds(item) || overlayLayer.within(item) || !item.visible
                || !item.enabled;
            const back = overlayLayer.screenFocus;
            if (!overlayLayer.shown && nowhere && back && back.visible && back.enabled)
                back.forceActiveFocus();
        }
    }

    // Whether `item` is around this layer.
    function within(item) {
        for (let step = overlayLayer.parent; step; step = step.parent) {
            if (step === item)
                return true;
        }
        return false;
    }

    // Whether `item` is inside this layer.
    function holds(item) {
        for (let step = item; step; step = step.parent) {
            if (step === overlayLayer)
                return true;
        }
        return false;
    }

    // The palette's host is made when the palette appears and kept while the overlay stays the
    // palette; a card is made for each request. What each is given, its model among it, comes
    // from env.overlayProperties(overlay).
    function update() {
        // Read afresh: the bindings above may not have followed the change yet.
        const current = env.router.overlay;
        const confirm = current !== undefined && current.isConfirm;
        if (current !== undefined && !confirm) {
            // A palette still sinking away is not the one asked for now: it goes at once.
            if (sink.running)
                unloadPalette();
            if (palette.status === Loader.Null)
                palette.setSource(Qt.resolvedUrl("ActionPanelFrame.qml"), env.overlayProperties(current));
        } else if (palette.item !== null && !Theme.reduceMotion) {
            if (!sink.running) {
                rise.stop();
                palette.enabled = false;
                sink.restart();
            }
        } else {
            unloadPalette();
        }
        if (confirm) {
            if (fadeOut.running)
                unloadCard();
            if (card.item === null || card.requestID !== current.requestID) {
                card.requestID = current.requestID;
                card.setSource(Qt.resolvedUrl("ConfirmCard.qml"), env.overlayProperties(current));
            }
        } else if (card.item !== null && !Theme.reduceMotion) {
            if (!fadeOut.running) {
                fadeIn.stop();
                card.enabled = false;
                fadeOut.restart();
            }
        } else {
            unloadCard();
        }
    }

    function unloadPalette() {
        sink.stop();
        palette.source = "";
        palette.enabled = true;
        palette.opacity = 1;
        palette.anchors.bottomMargin = 0;
    }

    function unloadCard() {
        fadeOut.stop();
        card.requestID = "";
        card.source = "";
        card.enabled = true;
    }
}
