import QtQuick
import AppWindow

// The floating description box next to the hover point, kept 8 px inside the window.
// It has no touch area, so the card beneath keeps its hover.
Rectangle {
    id: box
    objectName: "hoverTooltip"

    required property real windowWidth
    required property real windowHeight

    readonly property real textHeight: Math.ceil(label.contentHeight)

    width: Math.min(windowWidth - 24, 280)
    height: textHeight + 16
    x: Math.max(8, Math.min(UiBridge.tooltip_x + 14, windowWidth - width - 8))
    y: Math.max(8, Math.min(UiBridge.tooltip_y + 18, windowHeight - height - 8))
    color: Theme.tooltipFill
    border.width: 1
    border.color: Theme.border
    radius: 8

    Text {
        id: label
        objectName: "tooltipText"
        x: 10
        y: 8
        width: box.width - 20
        height: box.textHeight
        text: UiBridge.tooltip_text
        textFormat: Text.PlainText
        // Left-aligned also when the text starts right-to-left (Qt would right-align it).
        horizontalAlignment: Text.AlignLeft
        color: Theme.text
        // 11.5 logical pixels; pixelSize only takes whole numbers, so go through points.
        font.pointSize: 11.5 * 72 / Screen.logicalPixelDensity / 25.4
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
