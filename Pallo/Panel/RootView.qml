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

    readonly property bool opaque: Theme.increasedContrast || isOffscreen
    readonly property real line: Theme.pixel(Screen.devicePixelRatio)
    // The border, as thick as the separators of the screens inside it.
    readonly property real borderWidth: Theme.hairlineWidth(Screen.devicePixelRatio)

    objectName: "rootView"

    Rectangle {
        objectName: "panelFill"
        anchors.fill: parent
        color: Theme.panelBase
    }

    Rectangle {
        objectName: "panelTint"
        anchors.fill: parent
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

        anchors.fill: parent
        anchors.topMargin: practiceStrip.height + (savingNotices.visible ? savingNotices.height + Theme.banner.layerSideMargin : 0)

        Loader {
            id: screen

            objectName: "screenLoader"
            width: screenBox.width
            height: screenBox.height

            // The route the loaded screen was made for.
            property var route: undefined

            function load() {
                const current = root.env.router.current;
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

    Rectangle {
        objectName: "topHighlight"
        width: parent.width
        height: root.line
        color: Theme.panelEdgeHighlight
    }

    Rectangle {
        objectName: "panelBorder"
        anchors.fill: parent
        color: "transparent"
        border.width: root.borderWidth
        border.color: Theme.hairlineColor
    }

    KeyHandler {
        router: root.env.keys
        priority: -100
        target: root.env.panel
    }
}
