import QtQuick
import AppWindow

// "No apps found.", centred across the list's content at the top of its cell.
Text {
    objectName: "noAppsNotice"
    height: Math.ceil(implicitHeight)
    text: "No apps found."
    textFormat: Text.PlainText
    color: Theme.muted
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.NoWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
