import QtQuick
import Pallo

// The face behind a selectable row or quiet action: the selection fill edged in the accent while
// selected, the hover fill while hovered (selection wins), nothing otherwise. The fill alone is too
// faint to find the selection by; the edge stands at least 3:1 against every ground it is drawn on,
// in both appearances. Hover changes fade (ease-out) while `animates` and motion is not reduced.
Rectangle {
    id: fill

    property bool isSelected: false
    property bool isHovered: false
    property bool animates: true

    radius: Theme.row.radius
    color: isSelected ? Theme.selectionFill : isHovered ? Theme.hoverFill : "transparent"
    border.width: isSelected ? Theme.row.selectionEdge : 0
    border.color: Theme.accent

    Behavior on color {
        enabled: fill.animates && !Theme.reduceMotion

        ColorAnimation {
            duration: Theme.hoverDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: Theme.easeOut
        }
    }
}
