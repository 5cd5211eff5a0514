import QtQuick
import Tivalo

// The right-hand pane of the TV settings screen: a scrolling column with the pane's title
// and its cards. A new pane starts at its top; the focused entry is scrolled into view by
// the directional focus.
Flickable {
    id: pane

    property string title
    default property alias content: column.data

    contentWidth: width
    contentHeight: column.implicitHeight + 64
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        x: 36
        y: 32
        width: pane.width - 72
        spacing: 0

        PlainLabel {
            width: parent.width
            height: implicitHeight + 24
            text: pane.title
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 26 * Theme.textScale
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: pane.title
        }
    }
}
