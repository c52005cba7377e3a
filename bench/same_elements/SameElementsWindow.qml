import QtQuick
import QtQuick.Templates as T

// The first-frame baseline: the picture of the Hub's window as it first appears (header with logo,
// title, version and refresh button, the scrolled list of seven cards, the footer with two icon and
// two text buttons), drawn with the same kinds of elements (texts, rectangles, SVG icons drawn in one
// colour, hover areas, a scroll view with overlay bars, a repeater over a list model, loaders for
// what only some cards have) and nothing else: no logic behind it.
Window {
    id: root

    width: 500
    height: 640
    minimumWidth: 460
    minimumHeight: 420
    maximumWidth: 620
    color: "#141414"
    visible: false
    title: "Same elements"

    property real angle: 0

    Rectangle {
        id: header
        width: root.width
        height: 72
        color: "#141414"

        Image {
            x: 16
            y: 12
            width: 48
            height: 48
            source: "logo.png"
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            mipmap: true
        }

        Item {
            id: titleBlock
            x: 78
            width: Math.max(Math.ceil(Math.max(title.implicitWidth, version.implicitWidth)), root.width - 144)
            height: 72

            Text {
                id: title
                y: (72 - (height + 1 + version.height)) / 2
                width: titleBlock.width
                height: Math.ceil(implicitHeight)
                text: "Brindlecot Hub"
                textFormat: Text.PlainText
                color: "#F0F0F0"
                font.pixelSize: 19
                font.weight: Font.ExtraBold
            }

            Text {
                id: version
                y: title.y + title.height + 1
                width: titleBlock.width
                height: Math.ceil(implicitHeight)
                text: "v4.1.2"
                textFormat: Text.PlainText
                color: "#9696A0"
                font.pixelSize: 11
            }
        }

        Rectangle {
            x: titleBlock.x + titleBlock.width + 14
            y: 18
            width: 36
            height: 36
            radius: 8
            color: refreshArea.pressed ? "#262626" : refreshArea.containsMouse ? "#1F1F1F" : "#00000000"

            Image {
                x: 8.5
                y: 8.5
                width: 19
                height: 19
                sourceSize.width: 19
                sourceSize.height: 19
                fillMode: Image.PreserveAspectFit
                source: "image://tint/refresh/E6B72D"
                transform: Rotation {
                    origin.x: 9.5
                    origin.y: 9.5
                    angle: root.angle
                    Behavior on angle {
                        NumberAnimation {
                            duration: 600
                        }
                    }
                }
            }

            MouseArea {
                id: refreshArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.angle += 360
            }
        }
    }

    Rectangle {
        y: 72
        width: root.width
        height: 1
        color: "#3C3C3C"
    }

    T.ScrollView {
        id: list
        y: 73
        width: root.width
        height: Math.max(50, root.height - 126)
        contentWidth: availableWidth
        contentHeight: Math.max(availableHeight, 32 + 106 * apps.count - 10)

        T.ScrollBar.vertical: T.ScrollBar {
            parent: list
            x: list.width - width
            height: list.availableHeight
            padding: 2
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: "#5A5A5A"
                opacity: 0
            }
        }

        Item {
            width: list.contentWidth
            height: list.contentHeight

            Repeater {
                model: ListModel {
                    id: apps
                    ListElement { name: "Trestle"; plugin: false }
                    ListElement { name: "Anvil"; plugin: false }
                    ListElement { name: "Prism Plus"; plugin: false }
                    ListElement { name: "Prism Mini"; plugin: false }
                    ListElement { name: "Lattice"; plugin: false }
                    ListElement { name: "KVT for TouchDesigner"; plugin: true }
                    ListElement { name: "KVT for Unreal"; plugin: true }
                }
                delegate: Card {}
            }
        }
    }

    Rectangle {
        y: list.y + list.height
        width: root.width
        height: 1
        color: "#3C3C3C"
    }

    Rectangle {
        y: list.y + list.height + 1
        width: root.width
        height: 52
        color: "#141414"

        IconButton {
            x: 16
            y: 10
            icon: "chat"
        }

        IconButton {
            x: 68
            y: 10
            icon: "docs"
        }

        TextButton {
            id: logs
            x: Math.max(132, root.width - 16 - updates.width - 12 - width)
            y: 10
            text: "Collect logs"
        }

        TextButton {
            id: updates
            x: logs.x + logs.width + 12
            y: 10
            text: "Check for Hub updates"
        }
    }

    component IconButton: Rectangle {
        property string icon
        width: 40
        height: 32
        radius: 8
        border.width: 1
        border.color: area.containsMouse ? "#E6B72D" : "#3C3C3C"
        color: area.pressed ? "#262626" : area.containsMouse ? "#1F1F1F" : "#00000000"

        Image {
            x: 11.5
            y: 7.5
            width: 17
            height: 17
            sourceSize.width: 17
            sourceSize.height: 17
            fillMode: Image.PreserveAspectFit
            source: "image://tint/" + parent.icon + "/" + (area.containsMouse ? "F0F0F0" : "9696A0")
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
        }
    }

    component TextButton: Rectangle {
        property alias text: label.text
        width: label.width + 24
        height: 32
        radius: 8
        border.width: 1
        border.color: area.containsMouse ? "#E6B72D" : "#3C3C3C"
        color: area.pressed ? "#262626" : area.containsMouse ? "#1F1F1F" : "#00000000"

        Text {
            id: label
            x: (parent.width - width) / 2
            y: (32 - height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#F0F0F0"
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
        }
    }

    component Card: Rectangle {
        id: card
        required property int index
        required property string name
        required property bool plugin

        readonly property real rowHeight: plugin ? Math.max(Math.ceil(nameText.implicitHeight), 20)
                                                 : Math.ceil(nameText.implicitHeight)
        readonly property real textTop: Math.floor((68 - (rowHeight + 3 + Math.ceil(status.implicitHeight))) / 2)

        x: 16
        y: 16 + 106 * index
        width: parent.width - 32
        height: 96
        radius: 10
        border.width: 1
        border.color: "#3C3C3C"
        color: hover.hovered ? "#262626" : "#1F1F1F"
        clip: true

        HoverHandler {
            id: hover
        }

        Image {
            x: 14
            y: 22
            width: 52
            height: 52
            sourceSize.width: 52
            sourceSize.height: 52
        }

        Text {
            id: nameText
            x: 80
            y: 14 + card.textTop
            height: card.rowHeight
            width: Math.min(Math.ceil(implicitWidth), card.width - 108 - (card.plugin ? 27 + 97 : 0))
            text: card.name
            textFormat: Text.PlainText
            color: "#F0F0F0"
            font.pixelSize: 15
            font.weight: Font.Bold
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        Loader {
            x: nameText.x + nameText.width + 7
            y: nameText.y
            width: 20
            height: 20
            active: card.plugin
            sourceComponent: Rectangle {
                radius: 5
                color: linkArea.containsMouse ? "#1F1F1F" : "#00000000"

                Image {
                    x: 3.5
                    y: 3.5
                    width: 13
                    height: 13
                    sourceSize.width: 13
                    sourceSize.height: 13
                    fillMode: Image.PreserveAspectFit
                    source: "image://tint/external-link/" + (linkArea.containsMouse ? "4EA1FF" : "9696A0")
                }

                MouseArea {
                    id: linkArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }

        Text {
            id: status
            x: 80
            y: nameText.y + nameText.height + 3
            width: card.width - 108 - (card.plugin ? 97 : 0)
            height: Math.ceil(implicitHeight)
            text: card.plugin ? "Plugin \u00b7 get the latest build" : "Checking for updates\u2026"
            textFormat: Text.PlainText
            color: "#9696A0"
            font.pixelSize: 12
            elide: Text.ElideRight
        }

        Loader {
            x: card.width - 14 - width
            y: 14 + 19
            width: 97
            height: 30
            active: card.plugin
            sourceComponent: Rectangle {
                radius: 6
                color: buttonArea.pressed ? "#C99A1F" : buttonArea.containsMouse ? "#FFD234" : "#E6B72D"

                Behavior on color {
                    ColorAnimation {
                        duration: 80
                    }
                }

                Text {
                    x: (parent.width - width) / 2
                    y: (parent.height - height) / 2
                    width: Math.ceil(implicitWidth)
                    height: Math.ceil(implicitHeight)
                    text: "Download"
                    textFormat: Text.PlainText
                    color: "#141414"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }

                MouseArea {
                    id: buttonArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }

        Loader {
            x: card.width - 14
            y: 14 + 27
            height: 14
            active: !card.plugin
            sourceComponent: Text {
                text: ""
                font.pixelSize: 12
            }
        }
    }
}
