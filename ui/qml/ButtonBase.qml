import QtQuick

// What every button of the window and of the cards is: a rectangle with a touch area over the whole
// of it that reports hover, press and clicks, with the hand cursor. While the button is disabled, or
// its touch area is switched off (the inert "Unavailable" box), it ignores the pointer: never
// hovered or pressed, the arrow cursor, no clicks. What it shows (a label, a glyph) and its colours
// are the specialisations' own.
Rectangle {
    id: button

    // Whether the touch area takes the pointer at all.
    property bool touchable: true
    readonly property bool hovered: area.enabled && area.containsMouse
    readonly property bool pressed: area.enabled && area.pressed

    signal clicked()

    MouseArea {
        id: area
        objectName: "area"
        anchors.fill: parent
        enabled: button.enabled && button.touchable
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
}
