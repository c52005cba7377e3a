import QtQuick
import AppWindow

// A small rounded link button showing a tinted icon: 40 x 32, the icon 17 x 17 in the middle.
// Colours follow the touch area at once: pressed, then hovered, then idle.
ButtonBase {
    id: button

    // Name of the icon under icons/ (an SVG drawn in one colour by the "tint" image provider).
    property string icon: ""
    readonly property string tint: String(hovered ? Theme.text : Theme.muted).substring(1)

    width: 40
    height: 32
    radius: 8
    border.width: 1
    border.color: hovered ? Theme.amber : Theme.border
    color: pressed ? Theme.pressFill : hovered ? Theme.hoverFill : Theme.clear

    Image {
        id: glyph
        objectName: "glyph"
        x: 11.5
        y: 7.5
        width: 17
        height: 17
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 17
        sourceSize.height: 17
        source: button.icon === "" ? "" : "image://tint/" + button.icon + "/" + button.tint
        Accessible.role: Accessible.Graphic
    }
}
