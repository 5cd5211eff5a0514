import QtQuick

// A card of the desktop settings tabs: a rounded translucent panel holding a column of
// rows, 8 px inside at top and bottom.
Rectangle {
    id: card

    default property alias content: column.data

    implicitHeight: column.implicitHeight + 16
    radius: 20
    color: Qt.rgba(1, 1, 1, 0.07)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)
    clip: true

    Column {
        id: column
        x: 0
        y: 8
        width: card.width
    }
}
