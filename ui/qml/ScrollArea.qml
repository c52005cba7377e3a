import QtQuick
import QtQuick.Templates as T

// The scroll view of the app list and of the release notes: the toolkit's scroll view, scrolled by
// the wheel and its bars, with both bars shown only when needed and drawn over the content, so the
// content keeps the full width. Both bars show while either is active.
T.ScrollView {
    id: view

    T.ScrollBar.vertical: DarkScrollBar {
        id: verticalBar
        objectName: "verticalBar"
        parent: view
        x: view.mirrored ? 0 : view.width - width
        y: view.topPadding
        height: view.availableHeight
        active: horizontalBar.active
    }

    T.ScrollBar.horizontal: DarkScrollBar {
        id: horizontalBar
        objectName: "horizontalBar"
        parent: view
        x: view.leftPadding
        y: view.height - height
        width: view.availableWidth
        active: verticalBar.active
    }
}
