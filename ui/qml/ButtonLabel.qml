import QtQuick

// A button's label: one line of plain text in a box exactly as large as the text measures (each side
// rounded up), centred in the button both ways.
Text {
    objectName: "label"
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.ceil(implicitWidth)
    height: Math.ceil(implicitHeight)
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
