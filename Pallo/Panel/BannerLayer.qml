import QtQuick
import Pallo

// The panel's banner layer: the router's banner, when set, as a Banner along the bottom of the
// panel, 12 from the sides and 46 from the bottom. A new banner moves in from the bottom edge and
// fades in; a leaving one fades out moving 8 down; a banner with a new id swaps with that motion.
// No motion under reduce motion. Only the shown banner takes pointer events.
Item {
    id: bannerLayer

    required property AppRouter router
    // The view of the router's banner; null when none is shown.
    property ShownBanner shown: null
    // Banners compare by id: a new id swaps the view, an equal one keeps it.
    readonly property string bannerID: router.banner === undefined ? "" : router.banner.id

    // One banner's view, from its arrival until it has left.
    component ShownBanner: Banner {
        id: view

        required property string bannerID
        required property Item host
        readonly property real restY: host.height - Theme.banner.layerBottomMargin - height

        // What the screen under it keeps in view stays above it.
        KeepInView.covers: true

        x: Theme.banner.layerSideMargin
        width: host.width - 2 * Theme.banner.layerSideMargin
        y: host.height
        // Hidden until made with its message, then shown faint rather than clear: assistive
        // technology is told of the alert as it is shown, before it has faded in, and takes a
        // clear item for a hidden one.
        visible: false
        opacity: Theme.banner.arrivalOpacity
        states: [
            State {
                name: "shown"

                PropertyChanges {
                    view.y: view.restY
                    view.opacity: 1
                }
            },
            State {
                name: "left"

                PropertyChanges {
                    view.y: view.restY + Theme.banner.leaveOffset
                    view.opacity: 0
                    view.enabled: false
                }
            }
        ]
        transitions: Transition {
            enabled: !Theme.reduceMotion

            NumberAnimation {
                properties: "y,opacity"
                duration: Theme.banner.transitionDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }

        function leave() {
            state = "left";
            if (Theme.reduceMotion)
                destroy();
            else
                destroy(Theme.banner.transitionDuration);
        }

        Component.onCompleted: {
            visible = true;
            state = "shown";
        }
    }

    onBannerIDChanged: update()
    Component.onCompleted: update()

    Component {
        id: bannerView

        ShownBanner {
        }
    }

    function update() {
        const banner = router.banner;
        if (shown !== null && banner !== undefined && shown.bannerID === banner.id)
            return;
        if (shown !== null) {
            shown.leave();
            shown = null;
        }
        if (banner === undefined)
            return;
        const id = banner.id;
        shown = bannerView.createObject(bannerLayer, {
                "bannerID": id,
                "host": bannerLayer,
                "message": banner.message,
                "style": banner.style,
                "actionTitle": banner.actionTitle ?? "",
                "actionShortcut": banner.actionShortcut ?? "",
                "spokenShortcut": banner.spokenShortcut ?? "",
                "action": banner.hasAction ? () => bannerLayer.router.triggerBannerAction(id) : null
            });
    }
}
