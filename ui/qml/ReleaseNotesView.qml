import QtQuick
import QtQuick.Controls
import AppWindow

// The release-notes overlay over the whole window: a dimmed backdrop that takes every click and
// hover, and a centred dialog with the title, a close box and the notes.
Rectangle {
    id: view
    objectName: "releaseNotesView"

    color: "#CC000000"

    readonly property real dialogWidth: Math.min(width - 48, 460)
    readonly property real dialogHeight: Math.min(height - 72, 560)

    MouseArea {
        id: backdropArea
        objectName: "backdropArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: UiBridge.close_release_notes()
    }

    Rectangle {
        id: dialog
        x: (view.width - width) / 2
        y: (view.height - height) / 2
        width: view.dialogWidth
        height: view.dialogHeight
        color: "#1F1F1F"
        border.width: 1
        border.color: "#3C3C3C"
        radius: 12

        // Takes presses and hover inside the dialog so that they never reach the backdrop.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
        }

        Text {
            id: title
            x: 16
            y: (48 - height) / 2
            width: dialog.width - 56
            height: Math.ceil(implicitHeight)
            text: UiBridge.release_notes_title
            textFormat: Text.PlainText
            color: "#F0F0F0"
            font.pixelSize: 15
            font.weight: Font.Bold
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: closeBox
            x: dialog.width - 40
            y: 8
            width: 32
            height: 32
            radius: 8
            color: closeArea.containsMouse ? "#262626" : "transparent"

            Text {
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (32 - width) / 2
                y: (32 - height) / 2
                text: "\u00d7"
                textFormat: Text.PlainText
                color: "#F0F0F0"
                font.pixelSize: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: UiBridge.close_release_notes()
            }
        }

        Rectangle {
            x: 0
            y: 48
            width: dialog.width
            height: 1
            color: "#3C3C3C"
        }

        ScrollView {
            id: notesScroll
            x: 0
            y: 49
            width: dialog.width
            height: dialog.height - 49
            contentWidth: availableWidth
            contentHeight: Math.max(availableHeight, notesColumn.implicitHeight + 32)

            Item {
                width: notesScroll.availableWidth
                height: notesScroll.contentHeight

                Text {
                    x: 16
                    y: 16
                    width: parent.width - 32
                    visible: UiBridge.release_notes_loading
                    text: "Loading release notes\u2026"
                    textFormat: Text.PlainText
                    color: "#9696A0"
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Column {
                    id: notesColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 7
                    visible: !UiBridge.release_notes_loading

                    Repeater {
                        model: UiBridge.release_notes
                        delegate: Text {
                            required property var model
                            readonly property int kind: model.kind
                            width: parent ? parent.width : 0
                            text: (kind === 2 ? "\u2022 " : "") + model.text
                            textFormat: Text.PlainText
                            color: "#F0F0F0"
                            font.pixelSize: kind === 0 ? 15 : 13
                            font.weight: kind === 0 ? 800 : 400
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
}
