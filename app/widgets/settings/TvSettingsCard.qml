import QtQuick

// A card of a TV settings pane: its entries in a column on a dark red panel, 20 px of space
// below it. The owner hides a card whose entries are all hidden.
Item {
    id: card

    default property alias content: column.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: panel.height + 20

    Rectangle {
        id: panel
        width: card.width
        height: column.implicitHeight
        radius: 16
        color: "#220806"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.06)
        clip: true

        Column {
            id: column
            width: panel.width
        }
    }
}
