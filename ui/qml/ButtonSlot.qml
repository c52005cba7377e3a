import QtQuick
import AppWindow

// The place of one of a card's buttons (or the Unavailable box) in its button column: as wide as
// the column, one button high.
CardSlot {
    width: parent ? parent.width : 0
    height: Theme.cardButtonHeight
}
