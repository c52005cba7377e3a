import QtQuick
import AppWindow

// One application of the list: icon, name (with the homepage link), status line, the "Release notes"
// link or the progress bar, and the buttons that fit the row's status, in a 96-high card.
//
// Geometry is closed-form. Inside the card, 14 in from every edge, a row of three cells 68 high:
// the 52 x 52 icon at x 14, the text column at x 80 taking all spare width, and the button column
// at the right edge as wide as its widest present child. Each column stacks its present children
// (3 apart in the text column, 6 in the button column) and centres the stack. The twelve children
// that depend on the row sit in CardSlots (Loaders), made when their condition turns true and
// dropped when it turns false. A child's click reaches the card through its slot, and the card
// answers it with the row it holds at that moment.
Rectangle {
    id: card
    objectName: "appCard"

    required property int index
    required property appTile app

    readonly property alias hovered: hover.hovered
    readonly property alias tooltipTimer: tooltipTimer

    readonly property int status: app.status
    readonly property bool busy: status === AppStatus.Downloading || status === AppStatus.Installing

    // Conditions of the conditional children, in child order.
    readonly property bool showHomepage: app.homepage !== ""
    readonly property bool showNotesLink: app.release_notes_url !== "" && !busy
    readonly property bool showProgress: busy
    readonly property bool showInstall: status === AppStatus.Available
    readonly property bool showUpdate: status === AppStatus.UpdateAvailable
    readonly property bool showLaunch: status === AppStatus.Installed || status === AppStatus.UpdateAvailable
    readonly property bool showRetry: status === AppStatus.Failed
    readonly property bool showUnavailable: status === AppStatus.Unavailable
    readonly property bool showDownload: status === AppStatus.Plugin
    readonly property bool showShow: status === AppStatus.SavedToDownloads
    readonly property bool showDownloadAgain: status === AppStatus.SavedToDownloads
    readonly property bool showPercent: status === AppStatus.Checking || busy
    readonly property string percentText: status === AppStatus.Downloading ? percent(app.progress) + "%" : ""
    readonly property real fillFraction: status === AppStatus.Installing ? 1 : app.progress

    // Button column: as wide as its widest present child; the buttons 30 high, then the percent text.
    readonly property real buttonColumnWidth: Math.max(
        Math.max(Math.max(childWidth(installLoader), childWidth(updateLoader)),
                 Math.max(childWidth(launchLoader), childWidth(retryLoader))),
        Math.max(Math.max(Math.max(childWidth(unavailableLoader), childWidth(downloadLoader)),
                          Math.max(childWidth(showLoader), childWidth(downloadAgainLoader))),
                 childWidth(percentLoader)))
    readonly property int buttonCount: (showInstall ? 1 : 0) + (showUpdate ? 1 : 0) + (showLaunch ? 1 : 0)
        + (showRetry ? 1 : 0) + (showUnavailable ? 1 : 0) + (showDownload ? 1 : 0) + (showShow ? 1 : 0)
        + (showDownloadAgain ? 1 : 0)
    readonly property real percentHeight: percentLoader.item ? Math.ceil((percentLoader.item as Item).implicitHeight) : 0
    readonly property real buttonStackHeight: buttonCount * Theme.cardButtonHeight
        + Math.max(0, buttonCount - 1) * Theme.buttonColumnSpacing
        + (showPercent ? (buttonCount > 0 ? Theme.buttonColumnSpacing : 0) + percentHeight : 0)
    readonly property real buttonStackTop: (Theme.cardContentHeight - buttonStackHeight) / 2

    // Text column: every width the card does not need for the icon, the buttons and the paddings.
    readonly property real nameWidth: Math.ceil(nameLabel.implicitWidth)
    readonly property real nameHeight: Math.ceil(nameLabel.implicitHeight)
    readonly property real nameMinWidth: Math.min(Theme.nameEllipsisWidth, nameWidth)
    readonly property real statusWidth: Math.ceil(statusLine.implicitWidth)
    readonly property real statusMinWidth: Math.min(Theme.statusEllipsisWidth, statusWidth)
    readonly property real notesLinkWidth: notesLinkLoader.item ? (notesLinkLoader.item as Item).implicitWidth : 0
    readonly property real homepageRoom: showHomepage ? Theme.homepageLinkRoom : 0
    readonly property real textColumnMinWidth: Math.max(Math.max(nameMinWidth + homepageRoom, statusMinWidth),
                                                        notesLinkWidth)
    readonly property real textColumnWidth: Math.max(textColumnMinWidth, width - Theme.cardFixedWidth - buttonColumnWidth)
    readonly property real nameRowHeight: showHomepage ? Math.max(nameHeight, Theme.homepageLinkSize) : nameHeight
    readonly property real statusHeight: Math.ceil(statusLine.implicitHeight)
    readonly property real lastTextHeight: notesLinkLoader.item ? (notesLinkLoader.item as Item).implicitHeight
                                                                : showProgress ? 5 : 0
    readonly property real textStackHeight: nameRowHeight + Theme.textColumnSpacing + statusHeight
        + (lastTextHeight > 0 ? Theme.textColumnSpacing + lastTextHeight : 0)
    // Whole pixels: half-pixel rows blur the texts, and the software scene graph loses a 1 px line
    // that sits on a half pixel (the underline) when the card around it repaints.
    readonly property real textStackTop: Math.floor((Theme.cardContentHeight - textStackHeight) / 2)

    // The smallest width the card can be laid out in: what the list's content must leave it.
    readonly property real layoutMinimumWidth: Theme.cardFixedWidth + textColumnMinWidth + buttonColumnWidth

    // A loaded child's own width, rounded up; 0 while it does not exist.
    function childWidth(loader: CardSlot): real {
        return loader.item ? Math.ceil((loader.item as Item).implicitWidth) : 0
    }

    function percent(progress: real): real {
        const x = progress * 100
        const whole = Math.floor(Math.abs(x))
        const rounded = Math.abs(x) - whole >= 0.5 ? whole + 1 : whole
        return x < 0 ? -rounded : rounded
    }

    function statusText(): string {
        var a = card.app
        switch (a.status) {
        case AppStatus.Checking:
            return "Checking for updates\u2026"
        case AppStatus.Available:
            return a.latest_version === "" ? "Available" : "Latest " + a.latest_version
        case AppStatus.Installed:
            if (a.installed_version !== "")
                return "Installed " + a.installed_version + " \u00b7 Up to date"
            return a.latest_version !== "" ? "Installed \u00b7 Latest " + a.latest_version : "Installed"
        case AppStatus.UpdateAvailable:
            return "Installed " + a.installed_version + " \u2192 " + a.latest_version
        case AppStatus.Downloading:
            return "Downloading\u2026 " + card.percent(a.progress) + "%"
        case AppStatus.Installing:
            return "Installing\u2026"
        case AppStatus.Unavailable:
            return a.message === "" ? "Not available" : a.message
        case AppStatus.Failed:
            return a.message === "" ? "Something went wrong" : a.message
        case AppStatus.Plugin:
            return a.message === "" ? "Plugin \u00b7 get the latest build" : a.message
        case AppStatus.SavedToDownloads:
            return "Saved to your Downloads folder"
        }
        return ""
    }

    x: Theme.listPadding
    y: Theme.listPadding + Theme.cardPitch * index
    width: parent ? parent.width - 2 * Theme.listPadding : 0
    height: Theme.cardHeight
    radius: Theme.cardRadius
    border.width: 1
    border.color: Theme.border
    color: hover.hovered ? Theme.pressFill : Theme.hoverFill
    clip: true

    // A card handed another row (the list passes on the cards of rows scrolled out of range) starts
    // that row afresh: no tooltip count carried over.
    onIndexChanged: tooltipTimer.stop()

    Behavior on color {
        ColorAnimation {
            objectName: "cardColourAnimation"
            duration: 100
        }
    }

    // The card's hover area: hover and the pointer position only, no clicks.
    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hovered && card.app.description !== "") {
                tooltipTimer.start()
            } else {
                tooltipTimer.stop()
                if (UiBridge.tooltip_text === card.app.description)
                    UiBridge.tooltip_text = ""
            }
        }
    }

    // One tick 450 ms after the pointer entered: the description at the pointer, read at the tick.
    Timer {
        id: tooltipTimer
        objectName: "tooltipTimer"
        interval: 450
        repeat: false
        onTriggered: {
            UiBridge.tooltip_text = card.app.description
            var p = card.mapToItem(null, hover.point.position)
            UiBridge.tooltip_x = p.x
            UiBridge.tooltip_y = p.y
        }
    }

    Image {
        id: iconImage
        objectName: "iconImage"
        x: Theme.cardPadding
        y: Theme.cardPadding + (Theme.cardContentHeight - Theme.iconSize) / 2
        width: Theme.iconSize
        height: Theme.iconSize
        fillMode: Image.PreserveAspectFit
        sourceSize.width: Theme.iconSize
        sourceSize.height: Theme.iconSize
        source: card.app.icon_source
        Accessible.role: Accessible.Graphic
    }

    Item {
        id: textColumn
        objectName: "textColumn"
        x: Theme.cardPadding + Theme.iconSize + Theme.cardPadding
        y: Theme.cardPadding
        width: card.textColumnWidth
        height: Theme.cardContentHeight

        Item {
            id: nameRow
            objectName: "nameRow"
            x: 0
            y: card.textStackTop
            width: textColumn.width
            height: card.nameRowHeight

            Text {
                id: nameLabel
                objectName: "nameLabel"
                x: 0
                y: 0
                width: Math.max(card.nameMinWidth, Math.min(card.nameWidth, textColumn.width - card.homepageRoom))
                height: nameRow.height
                text: card.app.name
                textFormat: Text.PlainText
                // Left-aligned also when the text starts right-to-left (Qt would right-align it).
                horizontalAlignment: Text.AlignLeft
                color: Theme.text
                font.pixelSize: Theme.titleText
                font.weight: Font.Bold
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // 0: the homepage link, 7 right of the name.
            CardSlot {
                id: homepageLoader
                x: nameLabel.width + Theme.homepageLinkGap
                y: 0
                width: Theme.homepageLinkSize
                height: Theme.homepageLinkSize
                active: card.showHomepage
                onClicked: UiBridge.open_url(card.app.homepage)
                sourceComponent: Component {
                    Rectangle {
                        id: homepageLink
                        objectName: "homepageLink"
                        radius: 5
                        color: homepageArea.pressed ? Theme.pressFill
                                                    : homepageArea.containsMouse ? Theme.hoverFill : Theme.clear

                        Image {
                            objectName: "homepageIcon"
                            x: 3.5
                            y: 3.5
                            width: 13
                            height: 13
                            fillMode: Image.PreserveAspectFit
                            sourceSize.width: 13
                            sourceSize.height: 13
                            source: "image://tint/external-link/" + String(homepageArea.containsMouse ? Theme.link : Theme.muted).substring(1)
                            Accessible.role: Accessible.Graphic
                        }

                        MouseArea {
                            id: homepageArea
                            objectName: "area"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: (homepageLink.parent as CardSlot).clicked()
                        }
                    }
                }
            }
        }

        Text {
            id: statusLine
            objectName: "statusLine"
            x: 0
            y: nameRow.y + nameRow.height + Theme.textColumnSpacing
            width: textColumn.width
            height: card.statusHeight
            text: card.statusText()
            textFormat: Text.PlainText
            // Left-aligned also when the text starts right-to-left (Qt would right-align it).
            horizontalAlignment: Text.AlignLeft
            color: Theme.muted
            font.pixelSize: Theme.bodyText
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // 1: the "Release notes" link, underlined.
        CardSlot {
            id: notesLinkLoader
            x: 0
            y: statusLine.y + statusLine.height + Theme.textColumnSpacing
            width: textColumn.width
            height: item ? (item as Item).implicitHeight : 0
            active: card.showNotesLink
            onClicked: UiBridge.show_release_notes(card.app.id)
            sourceComponent: Component {
                Item {
                    id: notesLink
                    objectName: "notesLink"
                    readonly property color tint: notesArea.containsMouse ? Theme.linkHovered : Theme.link
                    implicitWidth: notesBox.width
                    implicitHeight: notesBox.height

                    Item {
                        id: notesBox
                        objectName: "notesBox"
                        x: 0
                        y: 0
                        width: Math.ceil(notesLabel.implicitWidth)
                        height: Math.ceil(notesLabel.implicitHeight) + 2

                        Text {
                            id: notesLabel
                            objectName: "notesLabel"
                            x: 0
                            y: 1
                            width: notesBox.width
                            height: notesBox.height - 2
                            text: "Release notes"
                            textFormat: Text.PlainText
                            color: notesLink.tint
                            font.pixelSize: Theme.smallText
                            wrapMode: Text.NoWrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        Rectangle {
                            objectName: "notesUnderline"
                            x: 0
                            y: notesBox.height - 1
                            width: notesBox.width
                            height: 1
                            color: notesLink.tint
                        }

                        MouseArea {
                            id: notesArea
                            objectName: "area"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: (notesLink.parent as CardSlot).clicked()
                        }
                    }
                }
            }
        }

        // 2: the progress bar while downloading or installing.
        CardSlot {
            id: progressLoader
            x: 0
            y: statusLine.y + statusLine.height + Theme.textColumnSpacing
            width: textColumn.width
            height: 5
            active: card.showProgress
            fraction: card.fillFraction
            row: card.index
            sourceComponent: Component {
                Rectangle {
                    id: track
                    objectName: "progressTrack"
                    // The filled part of the track; none once the bar has left the card.
                    readonly property real fraction: parent ? (parent as CardSlot).fraction : 0
                    readonly property int row: parent ? (parent as CardSlot).row : -1
                    property bool animated: false
                    color: Theme.border
                    radius: 2.5

                    Rectangle {
                        objectName: "progressFill"
                        readonly property alias widthAnimation: widthAnimation
                        x: 0
                        y: 0
                        height: 5
                        width: track.fraction * track.width
                        color: Theme.amber
                        radius: 2.5

                        Behavior on width {
                            enabled: track.animated
                            NumberAnimation {
                                id: widthAnimation
                                duration: 120
                            }
                        }
                    }

                    // The bar appears at its width; only changes from the next turn of the event
                    // loop on move it (the card and its columns settle their widths in this one).
                    // The same holds when the card is handed another row: that row's bar is new.
                    onRowChanged: {
                        animated = false
                        settleTimer.restart()
                    }

                    Timer {
                        id: settleTimer
                        interval: 0
                        running: true
                        onTriggered: track.animated = true
                    }
                }
            }
        }
    }

    Item {
        id: buttonColumn
        objectName: "buttonColumn"
        x: card.width - Theme.cardPadding - width
        y: Theme.cardPadding
        width: card.buttonColumnWidth
        height: Theme.cardContentHeight

        // The rank of a present button among the present ones above it.
        function slot(rank: int): real {
            return card.buttonStackTop + rank * (Theme.cardButtonHeight + Theme.buttonColumnSpacing)
        }

        // 3: Install.
        ButtonSlot {
            id: installLoader
            y: buttonColumn.slot(0)
            active: card.showInstall
            onClicked: UiBridge.start_install(card.app.id)
            sourceComponent: Component {
                ActionButton {
                    objectName: "installButton"
                    text: "Install"
                    onClicked: (parent as CardSlot).clicked()
                }
            }
        }

        // 4: Update.
        ButtonSlot {
            id: updateLoader
            y: buttonColumn.slot(0)
            active: card.showUpdate
            onClicked: UiBridge.start_install(card.app.id)
            sourceComponent: Component {
                ActionButton {
                    objectName: "updateButton"
                    text: "Update"
                    onClicked: (parent as CardSlot).clicked()
                }
            }
        }

        // 5: Launch, under Update when there is one.
        ButtonSlot {
            id: launchLoader
            y: buttonColumn.slot(card.showUpdate ? 1 : 0)
            active: card.showLaunch
            onClicked: UiBridge.launch_app(card.app.id)
            sourceComponent: Component {
                OutlineButton {
                    objectName: "launchButton"
                    text: "Launch"
                    onClicked: (parent as CardSlot).clicked()
                }
            }
        }

        // 6: Retry, in red.
        ButtonSlot {
            id: retryLoader
            y: buttonColumn.slot(0)
            active: card.showRetry
            onClicked: UiBridge.start_install(card.app.id)
            sourceComponent: Component {
                ActionButton {
                    objectName: "retryButton"
                    text: "Retry"
                    baseColor: Theme.red
                    hoveredColor: Theme.redHovered
                    pressedColor: Theme.redPressed
                    labelColor: Theme.white
                    onClicked: (parent as CardSlot).clicked()
                }
            }
        }

        // 7: the inert Unavailable box: the buttons' shape with its touch area off.
        ButtonSlot {
            id: unavailableLoader
            y: buttonColumn.slot(0)
            active: card.showUnavailable
            sourceComponent: Component {
                CardButton {
                    objectName: "unavailableBox"
                    text: "Unavailable"
                    touchable: false
                    color: Theme.border
                    labelColor: Theme.muted
                    labelWeight: Font.DemiBold
                }
            }
        }

        // 8: Download (a plug-in).
        ButtonSlot {
            id: downloadLoader
            y: buttonColumn.slot(0)
            active: card.showDownload
            onClicked: UiBridge.start_download(card.app.id)
            sourceComponent: Component {
                ActionButton {
                    objectName: "downloadButton"
                    text: "Download"
                    onClicked: (parent as CardSlot).clicked()
                }
            }
        }

        // 9: Show the saved plug-in.
        ButtonSlot {
            id: showLoader
            y: buttonColumn.slot(0)
            active: card.showShow
            onClicked: UiBridge.show_download(card.app.id)
            sourceComponent: Component {
                ActionButton {
                    objectName: "showButton"
                    text: "Show"
                    onClicked: (parent as CardSlot).clicked()
                }
            }
        }

        // 10: Download again, under Show.
        ButtonSlot {
            id: downloadAgainLoader
            y: buttonColumn.slot(card.showShow ? 1 : 0)
            active: card.showDownloadAgain
            onClicked: UiBridge.start_download(card.app.id)
            sourceComponent: Component {
                OutlineButton {
                    objectName: "downloadAgainButton"
                    text: "Download again"
                    onClicked: (parent as CardSlot).clicked()
                }
            }
        }

        // 11: the percent text, last; empty but in place while checking or installing.
        CardSlot {
            id: percentLoader
            y: buttonColumn.slot(card.buttonCount)
            width: buttonColumn.width
            height: card.percentHeight
            active: card.showPercent
            text: card.percentText
            sourceComponent: Component {
                Text {
                    objectName: "percentText"
                    text: parent ? (parent as CardSlot).text : ""
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: Theme.bodyText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.NoWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
