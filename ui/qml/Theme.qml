pragma Singleton
import QtQuick

// The window's fixed dark palette and the lengths its parts share. Derived colours (hovered,
// pressed) are written out: Qt.lighter and Qt.darker do not give the same channels.
QtObject {
    // Palette.
    readonly property color bar: "#141414"          // window, header and footer
    readonly property color border: "#3C3C3C"       // separators, outlines, progress track
    readonly property color text: "#F0F0F0"
    readonly property color muted: "#9696A0"
    readonly property color amber: "#E6B72D"
    readonly property color amberHovered: "#FFD234"
    readonly property color amberPressed: "#C99A1F"
    readonly property color red: "#C83232"
    readonly property color redHovered: "#E63A3A"
    readonly property color redPressed: "#A72A2A"
    readonly property color white: "#FFFFFF"
    readonly property color hoverFill: "#1F1F1F"    // also the card and the dialog at rest
    readonly property color pressFill: "#262626"    // also a hovered card and the close box
    readonly property color outlineHovered: "#2A2A2A"
    readonly property color link: "#4EA1FF"
    readonly property color linkHovered: "#5EC1FF"
    readonly property color clear: "#00000000"
    readonly property color backdrop: "#CC000000"
    readonly property color tooltipFill: "#F70E0E0E"

    // Font sizes in logical pixels.
    readonly property int smallText: 11
    readonly property int bodyText: 12
    readonly property int buttonText: 13
    readonly property int titleText: 15

    // The window's column: the header, a separator, the list, a separator, the banner, the footer.
    readonly property int headerHeight: 72
    readonly property int footerHeight: 52
    // The height the list leaves to the header, the two 1 px separators and the footer.
    readonly property int barsHeight: headerHeight + 2 + footerHeight
    // The header row's fixed widths around the title block: 16 of padding at each end, the 48 px logo,
    // the 36 px refresh button and the two spacings of 14.
    readonly property int headerFixedWidth: 2 * 16 + 48 + 36 + 2 * 14

    // The app list and its cards.
    readonly property int listPadding: 16
    readonly property int cardHeight: 96
    readonly property int cardPitch: 106          // card height plus the 10 between two cards
    readonly property int cardRadius: 10
    readonly property int cardPadding: 14
    // The card's row of three cells (icon, texts, buttons), inside the card's padding.
    readonly property int cardContentHeight: cardHeight - 2 * cardPadding
    // What the row spends besides the text and button columns: its padding at both ends, its two
    // spacings (all of them cardPadding) and the icon.
    readonly property int cardFixedWidth: 4 * cardPadding + iconSize
    readonly property int iconSize: 52                // also ROW_ICON_SIDE in app_icon_provider.h
    readonly property int textColumnSpacing: 3
    readonly property int buttonColumnSpacing: 6
    // The homepage link after the name: 20 x 20, 7 after it.
    readonly property int homepageLinkSize: 20
    readonly property int homepageLinkGap: 7
    readonly property int homepageLinkRoom: homepageLinkGap + homepageLinkSize
    readonly property int cardButtonHeight: 30
    readonly property int cardButtonMinWidth: 96
    readonly property int labelPadding: 24        // a button's label width plus this, both sides together
    readonly property int buttonRadius: 6

    // The width of an ellipsis in a card's name and in its status line: the least those texts shrink
    // to. Measured once here rather than by two FontMetrics in every card.
    readonly property FontMetrics nameMetrics: FontMetrics {
        font.pixelSize: 15
        font.weight: Font.Bold
    }
    readonly property FontMetrics statusMetrics: FontMetrics {
        font.pixelSize: 12
    }
    readonly property real nameEllipsisWidth: Math.ceil(nameMetrics.advanceWidth("\u2026"))
    readonly property real statusEllipsisWidth: Math.ceil(statusMetrics.advanceWidth("\u2026"))
}
