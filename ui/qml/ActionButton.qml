import QtQuick
import AppWindow

// A card's filled button: 30 high, asking for its label's width plus 24 and at least 96. The fill
// follows the touch area (pressed, then hovered, then at rest) and fades over 80 ms.
Rectangle {
    id: button

    required property string text
    required property color baseColor
    required property color hoveredColor
    required property color pressedColor
    required property color labelColor

    signal clicked()

    implicitWidth: Math.max(Theme.cardButtonMinWidth, label.width + Theme.labelPadding)
    implicitHeight: Theme.cardButtonHeight
    radius: Theme.buttonRadius
    color: area.pressed ? pressedColor : area.containsMouse ? hoveredColor : baseColor

    Behavior on color {
        ColorAnimation {
            objectName: "colourAnimation"
            duration: 80
        }
    }

    Text {
        id: label
        objectName: "label"
        x: (button.width - width) / 2
        y: (button.height - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        text: button.text
        textFormat: Text.PlainText
        color: button.labelColor
        font.pixelSize: Theme.buttonText
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: area
        objectName: "area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
