import QtQuick
import AppWindow

// A card's filled button. The fill follows the touch area (pressed, then hovered, then at rest) and
// fades over 80 ms. Amber with a dark label unless the use gives other colours (Retry is red).
CardButton {
    id: button

    property color baseColor: Theme.amber
    property color hoveredColor: Theme.amberHovered
    property color pressedColor: Theme.amberPressed

    labelColor: Theme.bar
    labelWeight: Font.DemiBold
    color: pressed ? pressedColor : hovered ? hoveredColor : baseColor

    Behavior on color {
        ColorAnimation {
            objectName: "colourAnimation"
            duration: 80
        }
    }
}
