import QtQuick
import QtQuick.Templates as T

// The scroll bar of ScrollArea, drawn over the content: a 6 px rounded handle in the window
// palette's mid colour (dark while dragged), shown while the bar is active and there is something
// to scroll, and faded out 450 ms after it stops (over 200 ms).
T.ScrollBar {
    id: bar

    padding: 2
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height
    visible: policy !== T.ScrollBar.AlwaysOff

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: bar.pressed ? bar.palette.dark : bar.palette.mid
        opacity: 0

        states: State {
            name: "shown"
            when: bar.policy === T.ScrollBar.AlwaysOn || (bar.active && bar.size < 1)
            PropertyChanges {
                bar.contentItem.opacity: 0.75
            }
        }

        transitions: Transition {
            from: "shown"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation { target: bar.contentItem; property: "opacity"; to: 0; duration: 200 }
            }
        }
    }
}
