import QtQuick

// The place of one conditional child in an app card: a Loader whose item exists while the slot is
// active. The item shows the slot's values and reports its clicks through the slot, so the card
// answers them with the row it holds at that moment.
Loader {
    // What the item shows: the percent text, and the progress bar's fill as a part of its track.
    property string text: ""
    property real fraction: 0
    // The row the card shows, for an item that must know when the card is handed another row.
    property int row: -1

    signal clicked()
}
