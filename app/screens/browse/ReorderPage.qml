import QtQuick
import QtQuick.Controls
import Tivalo

// The list of the sort pages: numbered rows dragged by their handle on the desktop, or
// moved with the up/down buttons in TV mode. `order` holds the working order; SAVE stores it.
Item {
    id: page

    property ReorderModel order
    property string title
    property string hint
    property string emptyText
    property bool tvMode: AppContext.tvMode

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    BrowsePageBar {
        id: bar
        width: parent.width
        title: page.title
        tvMode: page.tvMode
        onSaveClicked: page.order.saveOrder()
        // The desktop's keyboard goes on from SAVE to the first row of the list's order (a
        // list keeps its rows in the order they were made, not in the order shown).
        onSaveTabbed: event => { event.accepted = !page.tvMode && page.focusRow(0) }
    }

    // Gives row `index` the keyboard focus, scrolled into view; false when there is none.
    function focusRow(index: int): bool {
        if (index < 0 || index >= list.count)
            return false
        list.positionViewAtIndex(index, ListView.Contain)
        const row = list.itemAtIndex(index)
        if (!row)
            return false
        row.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    Row {
        id: hintText
        visible: page.hint.length > 0 && page.order !== null && page.order.count > 0
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        height: visible ? hintLabel.implicitHeight + 12 : 0
        spacing: 8
        Text {
            textFormat: Text.PlainText
            text: "\ue88e" // info
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 16
        }
        PlainLabel {
            id: hintLabel
            width: parent.width - 24
            text: page.hint
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            wrapMode: Text.Wrap
        }
    }

    Text {
        textFormat: Text.PlainText
        visible: page.order !== null && page.order.count === 0 && page.emptyText.length > 0
        anchors.centerIn: parent
        text: page.emptyText
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 16 * Theme.textScale
    }

    ListView {
        id: list
        objectName: "reorder_list"
        anchors.top: hintText.bottom
        anchors.bottom: parent.bottom
        x: 12
        width: parent.width - 24
        clip: true
        spacing: 6
        model: page.order
        currentIndex: -1
        moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 140 } }

        // A focus scope, so that giving a row the focus gives it to the row's tile.
        delegate: FocusScope {
            id: slot
            required property int index
            required property string name
            required property int position
            required property string image
            required property bool canMoveUp
            required property bool canMoveDown
            width: list.width
            height: 56

            Rectangle {
                id: tile
                width: slot.width
                height: slot.height
                radius: 10
                color: drag.active ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.06)
                Drag.active: drag.active
                Drag.source: slot
                Drag.hotSpot.y: height / 2
                // A screen reader finds each row by its name, in the list's order.
                Accessible.role: Accessible.ListItem
                Accessible.name: slot.name
                Accessible.focusable: activeFocusOnTab
                // The desktop's keyboard: Tab (or the arrows) reaches each row, and
                // Ctrl+Up / Ctrl+Down move the focused row by one place, as its handle would
                // by dragging; the focus stays on the moved row. TV mode has its buttons.
                // Tab and Shift+Tab go through the rows in their shown order, then on to
                // the back button, or back to SAVE.
                activeFocusOnTab: !page.tvMode
                focus: true
                Keys.onTabPressed: event => {
                    if (!page.focusRow(slot.index + 1))
                        bar.backButton.forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onBacktabPressed: event => {
                    if (!page.focusRow(slot.index - 1))
                        bar.saveButton.forceActiveFocus(Qt.BacktabFocusReason)
                }
                Keys.onPressed: event => {
                    if (page.tvMode || !(event.modifiers & Qt.ControlModifier))
                        return
                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                        event.accepted = true
                        if (event.key === Qt.Key_Up)
                            page.order.moveUp(slot.index)
                        else
                            page.order.moveDown(slot.index)
                        list.positionViewAtIndex(slot.index, ListView.Contain)
                    }
                }

                // The keyboard's frame on the focused row.
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: "transparent"
                    border.width: 2.5
                    border.color: "white"
                    visible: tile.activeFocus
                }

                Row {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28; height: 28; radius: 14
                        color: Qt.rgba(1, 1, 1, 0.1)
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: slot.position
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 12
                        }
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40; height: 40; radius: 8
                        color: "#1c1c22"
                        clip: true
                        Image {
                            id: picture
                            anchors.fill: parent
                            visible: slot.image.length > 0 && status === Image.Ready
                            source: slot.image
                            sourceSize.width: 96
                            sourceSize.height: 96
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            visible: !picture.visible
                            text: page.order.forCategories ? "\ue574" : "\ue333" // category, tv
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.family: Theme.iconFont
                            Accessible.ignored: true
                            font.pixelSize: 20
                        }
                    }
                    PlainLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        width: slot.width - 10 - 28 - 40 - 30 - (page.tvMode ? 100 : 48)
                        text: slot.name
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 15 * Theme.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                // TV: up and down, each off at its end of the list.
                Row {
                    visible: page.tvMode
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Repeater {
                        model: [
                            { glyph: "\ue5d8", tip: L10n.tr.moveUp, up: true },
                            { glyph: "\ue5db", tip: L10n.tr.moveDown, up: false }
                        ]
                        delegate: FocusableCard {
                            required property var modelData
                            readonly property bool usable: modelData.up ? slot.canMoveUp : slot.canMoveDown
                            width: 40; height: 40
                            borderRadius: 20
                            tvMode: page.tvMode
                            enabled: usable
                            opacity: usable ? 1 : 0.35
                            Accessible.name: modelData.tip
                            onTap: modelData.up ? page.order.moveUp(slot.index) : page.order.moveDown(slot.index)
                            Rectangle {
                                anchors.fill: parent
                                radius: 20
                                color: Qt.rgba(1, 1, 1, parent.usable ? 0.12 : 0.04)
                                border.width: parent.focused ? 2 : 1
                                border.color: parent.focused ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.15)
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: modelData.glyph
                                color: "white"
                                font.family: Theme.iconFont
                                Accessible.ignored: true
                                font.pixelSize: 20
                            }
                        }
                    }
                }

                // Desktop: the handle drags the row; where it is let go decides its place.
                Text {
                    id: handle
                    objectName: "reorder_handle"
                    visible: !page.tvMode
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\ue945" // drag_indicator
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 22
                    textFormat: Text.PlainText
                    DragHandler {
                        id: drag
                        target: tile
                        xAxis.enabled: false
                        // The handle takes the drag before the list would start scrolling
                        // (a smaller threshold than the list's), and keeps it: the list
                        // cannot take it back, so dragging a handle moves the row, never
                        // the list.
                        dragThreshold: 2
                        grabPermissions: PointerHandler.CanTakeOverFromAnything
                        onActiveChanged: {
                            if (active)
                                return
                            // In the list's content: above the first row is the first place,
                            // below the last the last.
                            const middle = slot.y + tile.y + tile.height / 2
                            let target = list.indexAt(10, middle)
                            if (target < 0)
                                target = middle < 0 ? 0 : list.count - 1
                            tile.y = 0
                            page.order.move(slot.index, target)
                        }
                    }
                }
            }
        }
    }
}
