import QtQuick
import AppWindow

// A card's secondary button: a thin grey outline and no fill at rest, filled while hovered or
// pressed (at once, without a fade). Sized like ActionButton.
Rectangle {
    id: button

    required property string text

    signal clicked()

    implicitWidth: Math.max(Theme.cardButtonMinWidth, label.width + Theme.labelPadding)
    implicitHeight: Theme.cardButtonHeight
    radius: Theme.buttonRadius
    border.width: 1
    border.color: Theme.border
    color: area.pressed ? Theme.pressFill : area.containsMouse ? Theme.outlineHovered : Theme.clear

    Text {
        id: label
        objectName: "label"
        x: (button.width - width) / 2
        y: (button.height - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        text: button.text
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: Theme.buttonText
        font.weight: Font.Medium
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
