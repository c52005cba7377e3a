import QtQuick
import AppWindow

// An outlined button with a short label: 32 high, as wide as its measured label plus 24.
// While disabled it ignores the pointer: grey border, no fill, muted label, arrow cursor, no clicks.
Rectangle {
    id: button

    property string text: ""
    readonly property bool hovered: enabled && area.containsMouse
    readonly property bool pressed: enabled && area.pressed

    signal clicked()

    width: label.width + 24
    height: 32
    radius: 8
    border.width: 1
    border.color: hovered ? Theme.amber : Theme.border
    color: pressed ? Theme.pressFill : hovered ? Theme.hoverFill : Theme.clear

    Text {
        id: label
        objectName: "label"
        x: (button.width - width) / 2
        y: (32 - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodyText
        color: button.enabled ? Theme.text : Theme.muted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: area
        objectName: "area"
        anchors.fill: parent
        enabled: button.enabled
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
}
