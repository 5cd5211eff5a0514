import QtQuick
import Tivalo

// The scrolling page of one desktop settings tab: its cards in a centred column, 24 px in
// from every side.
Flickable {
    id: page

    default property alias content: column.data

    contentWidth: width
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        width: Math.min(page.width - 48, 760)
        x: (page.width - width) / 2
        y: 24
        spacing: 16
    }
}
