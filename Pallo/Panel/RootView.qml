pragma ComponentBehavior: Bound

import QtQuick
import Pallo

// The whole content of the panel, back to front: the panel's fill, the screen of the router's top
// route (below the practice strip in the practice's demo panel, and below a warning card for each
// of env.savingProblems while there are any), the overlay layer, the banner layer and a one-pixel
// highlight along the top edge, inside a hairline border. The screen is made
// fresh whenever the top route changes (by route equality) and given what
// env.screenProperties(route) says; an equal route keeps the screen and its state.
// Keys below every screen (Escape, Ctrl+Q, Ctrl+,) are the panel controller's.
Item {
    id: root

    required property AppEnvironment env
    // Drawn to an image rather than on screen: the opaque fill, as under increased contrast.
    property bool isOffscreen: false
    // The desktop composes the panel's window (PalloPanel.isTranslucent): the face has rounded
    // corners and the window is clear outside them. Otherwise the panel is square with its border.
    property bool rounded: false
    readonly property real cornerRadius: rounded ? Theme.panel.cornerRadius : 0

    readonly property bool opaque: Theme.increasedContrast || isOffscreen
    readonly property real line: Theme.pixel(Screen.devicePixelRatio)
    // The border, as thick as the separators of the screens inside it.
    readonly property real borderWidth: Theme.hairlineWidth(Screen.devicePixelRatio)

    objectName: "rootView"

    Rectangle {
        objectName: "panelFill"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.panelBase
    }

    Rectangle {
        objectName: "panelTint"
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.opaque ? Theme.surface : Theme.panelTint
    }

    // The practice's demo panel: what to do now, above every screen.
    PracticeStrip {
        id: practiceStrip

        visible: root.env.isPracticeDemo && root.env.practice !== null
        width: parent.width
        height: visible ? implicitHeight : 0
        row: root.env.practice ? root.env.practice.stripRow : ({})
    }

    // What cannot be saved now (another copy of Pallo holds the data, a folder that cannot be
    // written): one warning card each, above every screen, for as long as it lasts.
    Column {
        id: savingNotices

        objectName: "savingNotices"
        visible: root.env.savingProblems.length > 0
        y: practiceStrip.height + Theme.banner.layerSideMargin
        x: Theme.banner.layerSideMargin
        width: parent.width - 2 * Theme.banner.layerSideMargin
        height: visible ? implicitHeight : 0
        spacing: Theme.banner.spacing

        Repeater {
            model: root.env.savingProblems

            Banner {
                id: notice

                required property string modelData

                width: savingNotices.width
                message: notice.modelData
                style: BannerStyle.Warning
            }
        }
    }

    Item {
        id: screenBox

        objectName: "screenBox"
        anchors.fill: parent
        // Under the palette or a question the screen is dimmed and out of the accessibility tree:
        // a screen reader reads only what has the keyboard.
        Accessible.role: Accessible.Pane
        AccessibleTraits.hidesContent: root.env.router.overlay !== undefined
        anchors.topMargin: practiceStrip.height + (savingNotices.visible ? savingNotices.height + Theme.banner.layerSideMargin : 0)

        // The screen that is leaving: a copy of the screen taken at the route change, while the
        // screen is still there, sliding out to the left while it fades, under the arriving
        // screen. Drawn only while it leaves, and not live: a copy kept up to date on every frame
        // cost the software renderer about as much again as the screen. None under reduced motion.
        ShaderEffectSource {
            id: leaving

            objectName: "leavingScreen"
            width: screenBox.width
            height: screenBox.height
            visible: false
            sourceItem: screen
            live: false
            enabled: false
            Accessible.ignored: true
        }

        Loader {
            id: screen

            objectName: "screenLoader"
            width: screenBox.width
            height: screenBox.height

            // The route the loaded screen was made for.
            property var route: undefined

            function load() {
                const current = root.env.router.current;
                // Only a screen the user saw leaves with a transition (not one replaced while the
                // panel was hidden).
                const window = root.Window.window;
                const leaves = !Theme.reduceMotion && item !== null && window !== null && window.visible;
                if (leaves) {
                    departure.stop();
                    leaving.visible = true;
                    leaving.scheduleUpdate();
                    ScreenSnapshot.renderNow(root);
                    departure.restart();
                }
                route = current;
                setSource(Screens.sourceOf(current.kind), root.env.screenProperties(current));
                if (!Theme.reduceMotion && status === Loader.Ready)
                    arrival.restart();
            }

            onLoaded: item.focus = true
            Component.onCompleted: load()
        }

        ParallelAnimation {
            id: arrival

            NumberAnimation {
                target: screen
                property: "opacity"
                from: 0
                to: 1
                duration: Theme.panel.routeDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
            NumberAnimation {
                target: screen
                property: "x"
                from: Theme.panel.routeOffset
                to: 0
                duration: Theme.panel.routeDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOut
            }
        }

        SequentialAnimation {
            id: departure

            ParallelAnimation {
                NumberAnimation {
                    target: leaving
                    property: "opacity"
                    from: 1
                    to: 0
                    duration: Theme.panel.routeDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeOut
                }
                NumberAnimation {
                    target: leaving
                    property: "x"
                    from: 0
                    to: -Theme.panel.routeOffset
                    duration: Theme.panel.routeDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: Theme.easeOut
                }
            }
            ScriptAction {
                script: root.settleLeaving()
            }
        }

        Connections {
            target: root.env.router

            function onCurrentChanged() {
                screen.load();
            }
        }
    }

    OverlayLayer {
        anchors.fill: parent
        env: root.env
    }

    BannerLayer {
        anchors.fill: parent
        router: root.env.router
    }

    // Along the straight part of the top edge (between the rounded corners).
    Rectangle {
        objectName: "topHighlight"
        x: root.cornerRadius
        width: parent.width - 2 * root.cornerRadius
        height: root.line
        color: Theme.panelEdgeHighlight
    }

    Rectangle {
        objectName: "panelBorder"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: root.borderWidth
        border.color: Theme.hairlineColor
    }

    // The leaving copy gone and back in place for the next departure.
    function settleLeaving() {
        leaving.visible = false;
        leaving.x = 0;
        leaving.opacity = 1;
    }

    KeyHandler {
        router: root.env.keys
        priority: KeyHandler.PanelPriority
        target: root.env.panel
    }
}
