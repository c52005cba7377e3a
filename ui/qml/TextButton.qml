import QtQuick
import AppWindow

// An outlined button with a short label: 32 high, as wide as its measured label plus 24.
// While disabled it ignores the pointer: grey border, no fill, muted label, arrow cursor, no clicks.
ButtonBase {
    id: button

    property string text: ""

    width: label.width + Theme.labelPadding
    height: 32
    radius: 8
    border.width: 1
    border.color: hovered ? Theme.amber : Theme.border
    color: pressed ? Theme.pressFill : hovered ? Theme.hoverFill : Theme.clear

    ButtonLabel {
        id: label
        text: button.text
        font.pixelSize: Theme.bodyText
        color: button.enabled ? Theme.text : Theme.muted
    }
}
