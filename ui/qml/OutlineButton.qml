import QtQuick
import AppWindow

// A card's secondary button: a thin grey outline and no fill at rest, filled while hovered or
// pressed (at once, without a fade).
CardButton {
    labelWeight: Font.Medium
    border.width: 1
    border.color: Theme.border
    color: pressed ? Theme.pressFill : hovered ? Theme.outlineHovered : Theme.clear
}
