import QtQuick
import AppWindow

// The Hub's window: header, the scrolled app list, the status banner, the footer, and over them the
// hover tooltip and the release-notes overlay. Children are declared in drawing order (a later one
// is drawn on top and gets the pointer first). All geometry is explicit bindings:
//   header 0..72, separator, list (at least 50 high), separator, banner (26, while shown), footer 52.
Window {
    id: root

    // Target angle of the refresh icon; each click on the refresh button adds a full turn.
    property real refresh_angle: 0

    readonly property string chatUrl: "https://chat.brindlecot.example/"
    readonly property string docsUrl: "https://docs.brindlecot.example/"

    readonly property real bannerHeight: bannerLoader.item ? (bannerLoader.item as Item).height : 0
    readonly property real listHeight: Math.max(50, height - Theme.barsHeight - bannerHeight)

    // The list column: 16 around the cards, 10 between them, each card 96 high.
    readonly property int cardCount: UiBridge.apps.count
    readonly property real noticeHeight: noticeLoader.item ? (noticeLoader.item as Item).height : 0
    readonly property real listMinHeight: cardCount > 0 ? 2 * Theme.listPadding + Theme.cardPitch * cardCount - 10
                                                        : 2 * Theme.listPadding + noticeHeight
    // The widest minimum among the cards, kept per row by the model as cards report it.
    readonly property real cardsMinWidth: UiBridge.apps.widestMinimumWidth
    readonly property real noticeMinWidth: noticeLoader.item ? Math.ceil((noticeLoader.item as Item).implicitWidth) : 0
    readonly property real listMinWidth: 2 * Theme.listPadding + Math.max(cardsMinWidth, noticeMinWidth)

    title: "Brindlecot Hub"
    width: 500
    height: 640
    minimumWidth: 460
    minimumHeight: 420
    maximumWidth: 620
    color: Theme.bar
    visible: false

    // 1. Header bar: logo, title block, refresh button.
    Rectangle {
        id: header
        objectName: "header"
        x: 0
        y: 0
        width: root.width
        height: Theme.headerHeight
        color: Theme.bar

        Image {
            id: logo
            objectName: "logo"
            x: 16
            y: 12
            width: 48
            height: 48
            source: "icons/logo.png"
            // Read on a worker thread: the first frame does not wait for the image.
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            mipmap: true
            Accessible.role: Accessible.Graphic
        }

        Item {
            id: titleBlock
            objectName: "titleBlock"
            x: 78
            y: 0
            width: Math.max(Math.ceil(Math.max(titleText.implicitWidth, versionText.implicitWidth)),
                            root.width - Theme.headerFixedWidth)
            height: Theme.headerHeight

            Text {
                id: titleText
                objectName: "titleText"
                x: 0
                y: (Theme.headerHeight - (height + 1 + versionText.height)) / 2
                width: titleBlock.width
                height: Math.ceil(implicitHeight)
                text: "Brindlecot Hub"
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: 19
                font.weight: Font.ExtraBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: versionText
                objectName: "versionText"
                x: 0
                y: titleText.y + titleText.height + 1
                width: titleBlock.width
                height: Math.ceil(implicitHeight)
                text: UiBridge.hub_version
                textFormat: Text.PlainText
                // Left-aligned also when the text starts right-to-left (Qt would right-align it).
                horizontalAlignment: Text.AlignLeft
                color: Theme.muted
                font.pixelSize: Theme.smallText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            id: refreshButton
            objectName: "refreshButton"
            x: titleBlock.x + titleBlock.width + 14
            y: 18
            width: 36
            height: 36
            radius: 8
            color: refreshArea.pressed ? Theme.pressFill : refreshArea.containsMouse ? Theme.hoverFill : Theme.clear

            Image {
                id: refreshIcon
                objectName: "refreshIcon"
                x: 8.5
                y: 8.5
                width: 19
                height: 19
                fillMode: Image.PreserveAspectFit
                sourceSize.width: 19
                sourceSize.height: 19
                source: "image://tint/refresh/" + String(UiBridge.refreshing ? Theme.amber : Theme.muted).substring(1)
                Accessible.role: Accessible.Graphic
                transform: Rotation {
                    id: refreshRotation
                    objectName: "refreshRotation"
                    origin.x: 9.5
                    origin.y: 9.5
                    angle: root.refresh_angle
                    Behavior on angle {
                        NumberAnimation {
                            objectName: "refreshAnimation"
                            duration: 600
                            easing.type: Easing.Bezier
                            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
                        }
                    }
                }
            }

            MouseArea {
                id: refreshArea
                objectName: "refreshArea"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    root.refresh_angle += 360
                    UiBridge.start_refresh()
                }
            }
        }
    }

    // 2. Upper separator.
    Rectangle {
        id: upperSep
        objectName: "upperSep"
        x: 0
        y: Theme.headerHeight
        width: root.width
        height: 1
        color: Theme.border
    }

    // 3. The app list: one card per row of UiBridge.apps, or the notice while there is none.
    ScrollArea {
        id: appList
        objectName: "appList"
        x: 0
        y: Theme.headerHeight + 1
        width: root.width
        height: root.listHeight
        contentWidth: Math.max(availableWidth, root.listMinWidth)
        contentHeight: Math.max(availableHeight, root.listMinHeight)

        Item {
            id: listContent
            objectName: "listContent"
            width: appList.contentWidth
            height: appList.contentHeight

            // Cards exist for the rows in view and one view's height above and below it; a row
            // scrolled out of that range hands its card to a row that enters it.
            CardRange {
                id: cardRange
                source: UiBridge.apps
                top: (appList.contentItem as Flickable).contentY - appList.height
                height: 3 * appList.height
                rowTop: Theme.listPadding
                rowPitch: Theme.cardPitch
                rowHeight: Theme.cardHeight
            }

            Repeater {
                id: appRepeater
                objectName: "appRepeater"
                model: cardRange
                delegate: AppCard {
                    id: card
                    required property int row
                    index: row
                    // What this card asks of the list's width, kept by the model per row.
                    Component.onCompleted: UiBridge.apps.setMinimumWidth(card.row, card.layoutMinimumWidth)
                    onRowChanged: UiBridge.apps.setMinimumWidth(card.row, card.layoutMinimumWidth)
                    onLayoutMinimumWidthChanged: UiBridge.apps.setMinimumWidth(card.row, card.layoutMinimumWidth)
                }
            }

            Loader {
                id: noticeLoader
                objectName: "noticeLoader"
                x: 16
                y: 16
                width: listContent.width - 32
                active: root.cardCount === 0
                sourceComponent: Component {
                    NoAppsNotice {}
                }
            }
        }
    }

    // 4. Lower separator.
    Rectangle {
        id: lowerSep
        objectName: "lowerSep"
        x: 0
        y: appList.y + appList.height
        width: root.width
        height: 1
        color: Theme.border
    }

    // 5. Status banner, while there is a status text.
    Loader {
        id: bannerLoader
        objectName: "bannerLoader"
        x: 0
        y: lowerSep.y + 1
        width: root.width
        active: UiBridge.status_text !== ""
        sourceComponent: Component {
            StatusBanner {}
        }
    }

    // 6. Footer bar: two link buttons on the left, the two text buttons on the right.
    Rectangle {
        id: footer
        objectName: "footer"
        x: 0
        y: bannerLoader.y + root.bannerHeight
        width: root.width
        height: Theme.footerHeight
        color: Theme.bar

        IconButton {
            id: chatButton
            objectName: "chatButton"
            x: 16
            y: 10
            icon: "chat"
            onClicked: UiBridge.open_url(root.chatUrl)
        }

        IconButton {
            id: docsButton
            objectName: "docsButton"
            x: 68
            y: 10
            icon: "docs"
            onClicked: UiBridge.open_url(root.docsUrl)
        }

        Item {
            id: spacer
            objectName: "spacer"
            x: 120
            y: 0
            width: Math.max(0, logsButton.x - 12 - x)
            height: Theme.footerHeight
        }

        TextButton {
            id: logsButton
            objectName: "logsButton"
            x: Math.max(132, root.width - 16 - updatesButton.width - 12 - width)
            y: 10
            text: UiBridge.collecting_logs ? "Collecting\u2026" : "Collect logs"
            enabled: !UiBridge.collecting_logs
            onClicked: UiBridge.start_collecting_logs()
        }

        TextButton {
            id: updatesButton
            objectName: "updatesButton"
            x: logsButton.x + logsButton.width + 12
            y: 10
            text: "Check for Hub updates"
            onClicked: UiBridge.check_hub_updates()
        }
    }

    // 7. Hover tooltip, while a card shows a description.
    Loader {
        id: tooltipLoader
        objectName: "tooltipLoader"
        x: 0
        y: 0
        active: UiBridge.tooltip_text !== ""
        sourceComponent: Component {
            HoverTooltip {
                windowWidth: Window.width
                windowHeight: Window.height
            }
        }
    }

    // 8. Release-notes overlay over everything, while open.
    Loader {
        id: notesLoader
        objectName: "notesLoader"
        x: 0
        y: 0
        width: root.width
        height: root.height
        active: UiBridge.release_notes_open
        sourceComponent: Component {
            ReleaseNotesView {}
        }
    }
}
