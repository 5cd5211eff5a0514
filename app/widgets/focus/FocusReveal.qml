import QtQuick

// Keeps the keyboard focus in sight: when the focus moves to an item inside `flickable`'s
// content that lies (partly) outside the visible part, the view scrolls just far enough to
// show it with a small margin. Place it anywhere in the page; it draws nothing.
Item {
    id: reveal

    property Flickable flickable
    property real margin: 24

    function show(item) {
        const view = reveal.flickable
        if (!view || !item)
            return
        let inside = false
        for (let p = item.parent; p; p = p.parent) {
            if (p === view.contentItem) {
                inside = true
                break
            }
        }
        if (!inside)
            return
        const top = item.mapToItem(view.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        const maxY = Math.max(0, view.contentHeight - view.height)
        if (top < view.contentY)
            view.contentY = Math.max(0, top)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(maxY, bottom - view.height)
    }

    Connections {
        target: reveal.Window.window
        function onActiveFocusItemChanged() {
            reveal.show(reveal.Window.activeFocusItem)
        }
    }
}
