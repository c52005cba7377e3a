import QtQuick
import AppWindow

// A plain app card: 96 high in the list column, the icon and the name of its row, hover fill and
// the description tooltip after 450 ms of hover.
Rectangle {
    id: card
    objectName: "appCard"

    required property int index
    required property appTile app
    // Smallest width the card accepts across the list (its content row's minimum).
    readonly property real layoutMinimumWidth: 0
    readonly property alias hovered: hover.hovered
    readonly property alias tooltipTimer: tooltipTimer

    x: 16
    y: 16 + 106 * index
    width: parent ? parent.width - 32 : 0
    height: 96
    radius: 10
    border.width: 1
    border.color: "#3C3C3C"
    color: hover.hovered ? "#262626" : "#1F1F1F"
    clip: true

    Behavior on color {
        ColorAnimation { duration: 100 }
    }

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hovered && card.app.description !== "") {
                tooltipTimer.start()
            } else {
                tooltipTimer.stop()
                if (UiBridge.tooltip_text === card.app.description)
                    UiBridge.tooltip_text = ""
            }
        }
    }

    Timer {
        id: tooltipTimer
        objectName: "tooltipTimer"
        interval: 450
        repeat: false
        onTriggered: {
            UiBridge.tooltip_text = card.app.description
            const p = card.mapToItem(null, hover.point.position)
            UiBridge.tooltip_x = p.x
            UiBridge.tooltip_y = p.y
        }
    }

    Image {
        x: 14
        y: 22
        width: 52
        height: 52
        fillMode: Image.PreserveAspectFit
        source: card.app.icon_source
        Accessible.role: Accessible.Graphic
    }

    Text {
        x: 80
        y: (96 - height) / 2
        width: card.width - 94
        height: Math.ceil(implicitHeight)
        text: card.app.name
        textFormat: Text.PlainText
        color: "#F0F0F0"
        font.pixelSize: 15
        font.weight: Font.Bold
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
