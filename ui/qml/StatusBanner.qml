import QtQuick
import AppWindow

// The one-line bar between the list and the footer that shows UiBridge.status_text: 26 high,
// the text 16 in from both sides, centred vertically, cut with "…" when too wide.
Rectangle {
    id: bar
    objectName: "statusBanner"

    implicitHeight: 26
    height: 26
    color: Theme.bar

    Item {
        id: row
        x: 16
        y: 0
        width: bar.width - 32
        height: 26

        Text {
            id: label
            objectName: "statusText"
            x: 0
            y: (26 - height) / 2
            width: row.width
            height: Math.ceil(implicitHeight)
            text: UiBridge.status_text
            textFormat: Text.PlainText
            // Left-aligned also when the text starts right-to-left (Qt would right-align it).
            horizontalAlignment: Text.AlignLeft
            color: Theme.muted
            font.pixelSize: Theme.smallText
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
