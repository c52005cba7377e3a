import QtQuick
import AppWindow

// The release-notes overlay over the whole window: a dimmed backdrop that takes every click and
// hover, and the centred dialog (at most 460 x 560, at least 24 px of backdrop left and right and
// 36 px above and below) with the title, the close box, a divider and the scrolled notes: the
// loading text while loading, else the blocks.
Rectangle {
    id: view
    objectName: "releaseNotesView"

    readonly property real dialogWidth: Math.min(width - 48, 460)
    readonly property real dialogHeight: Math.min(height - 72, 560)

    color: Theme.backdrop

    MouseArea {
        id: backdropArea
        objectName: "backdropArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: UiBridge.close_release_notes()
    }

    Rectangle {
        id: dialog
        objectName: "dialogBox"
        x: (view.width - width) / 2
        y: (view.height - height) / 2
        width: view.dialogWidth
        height: view.dialogHeight
        color: Theme.hoverFill
        border.width: 1
        border.color: Theme.border
        radius: 12

        // Takes presses and hover inside the dialog, so that they never reach the backdrop.
        MouseArea {
            objectName: "dialogArea"
            anchors.fill: parent
            hoverEnabled: true
        }

        Item {
            id: titleColumn
            objectName: "titleColumn"
            x: 16
            y: 0
            width: dialog.width - 56
            height: 48

            Text {
                id: title
                objectName: "titleLabel"
                x: 0
                y: (48 - height) / 2
                width: titleColumn.width
                height: Math.ceil(implicitHeight)
                text: UiBridge.release_notes_title
                textFormat: Text.PlainText
                // Left-aligned also when the text starts right-to-left (Qt would right-align it).
                horizontalAlignment: Text.AlignLeft
                color: Theme.text
                font.pixelSize: Theme.titleText
                font.weight: Font.Bold
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            id: closeBox
            objectName: "closeBox"
            x: dialog.width - 40
            y: 8
            width: 32
            height: 32
            radius: 8
            color: closeArea.containsMouse ? Theme.pressFill : Theme.clear

            Text {
                objectName: "closeLabel"
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (32 - width) / 2
                y: (32 - height) / 2
                text: "\u00d7"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            MouseArea {
                id: closeArea
                objectName: "closeArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: UiBridge.close_release_notes()
            }
        }

        Rectangle {
            objectName: "divider"
            x: 0
            y: 48
            width: dialog.width
            height: 1
            color: Theme.border
        }

        ScrollArea {
            id: notesScroll
            objectName: "notesScroll"
            x: 0
            y: 49
            width: dialog.width
            height: dialog.height - 49
            // The content column: 16 around its one child, never narrower or shorter than the view.
            readonly property real childHeight: loadingLoader.item ? (loadingLoader.item as Item).height
                                              : listLoader.item ? (listLoader.item as Item).height : 0
            readonly property real childMinWidth: loadingLoader.item ? Math.ceil((loadingLoader.item as Item).implicitWidth) : 0
            contentWidth: Math.max(availableWidth, childMinWidth + 32)
            contentHeight: Math.max(availableHeight, childHeight + 32)

            Item {
                id: contentColumn
                objectName: "contentColumn"
                x: (notesScroll.contentWidth - notesScroll.availableWidth) / 2
                width: notesScroll.availableWidth
                height: notesScroll.contentHeight

                // "Loading release notes…" while loading.
                Loader {
                    id: loadingLoader
                    x: 16
                    y: 16
                    width: contentColumn.width - 32
                    active: UiBridge.release_notes_loading
                    sourceComponent: Component {
                        Text {
                            objectName: "notesLoadingText"
                            height: Math.ceil(implicitHeight)
                            text: "Loading release notes\u2026"
                            textFormat: Text.PlainText
                            color: Theme.muted
                            font.pixelSize: Theme.buttonText
                            wrapMode: Text.NoWrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                // The blocks once loaded.
                Loader {
                    id: listLoader
                    x: 16
                    y: 16
                    width: contentColumn.width - 32
                    active: !UiBridge.release_notes_loading
                    sourceComponent: Component {
                        NotesList {}
                    }
                }
            }
        }
    }
}
