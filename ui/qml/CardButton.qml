import QtQuick
import AppWindow

// The shape every child of a card's button column has: 30 high, radius 6, asking for its label's
// width plus 24 and at least 96, the label at 13 px. ActionButton, OutlineButton and the
// "Unavailable" box are this shape in their own colours.
ButtonBase {
    id: button

    required property string text
    property color labelColor: Theme.text
    property int labelWeight: Font.Normal

    implicitWidth: Math.max(Theme.cardButtonMinWidth, label.width + Theme.labelPadding)
    implicitHeight: Theme.cardButtonHeight
    radius: Theme.buttonRadius

    ButtonLabel {
        id: label
        text: button.text
        color: button.labelColor
        font.pixelSize: Theme.buttonText
        font.weight: button.labelWeight
    }
}
