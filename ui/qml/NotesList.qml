import QtQuick
import AppWindow

// The release-notes blocks, 7 apart: headings 15 px extra bold, paragraphs 13 px, list items 13 px
// behind an amber bullet and 13 px in. Every text wraps at its width, long words included.
Column {
    id: list
    objectName: "notesList"

    spacing: 7

    Repeater {
        model: UiBridge.release_notes

        delegate: Item {
            id: row
            objectName: "notesBlockRow"

            required property int index
            required property int kind
            required property string text

            readonly property bool listItem: kind === NotesBlockKind.ListItem
            readonly property bool heading: kind === NotesBlockKind.Heading

            width: parent ? parent.width : 0
            height: blockText.height

            Loader {
                x: 0
                y: 0
                active: row.listItem
                sourceComponent: Component {
                    Text {
                        objectName: "notesBullet"
                        width: Math.ceil(implicitWidth)
                        height: Math.ceil(implicitHeight)
                        text: "\u2022"
                        textFormat: Text.PlainText
                        color: Theme.amber
                        font.pixelSize: Theme.buttonText
                        wrapMode: Text.NoWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Text {
                id: blockText
                objectName: "notesBlockText"
                x: row.listItem ? 13 : 0
                y: 0
                width: row.width - x
                height: Math.ceil(implicitHeight)
                text: row.text
                textFormat: Text.PlainText
                // Left-aligned also when the text starts right-to-left (Qt would right-align it).
                horizontalAlignment: Text.AlignLeft
                color: Theme.text
                font.pixelSize: row.heading ? Theme.titleText : Theme.buttonText
                font.weight: row.heading ? Font.ExtraBold : Font.Normal
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
