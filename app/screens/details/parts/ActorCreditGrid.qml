import QtQuick
import Tivalo

// One credit grid of the person page under its heading: posters with the title and the
// year, 14 px from the sides, the fewest columns of at most 140 px. Nothing at all without
// credits.
Column {
    id: grid

    property string heading
    property ActorCreditListModel credits
    property bool tvMode: false
    readonly property int columns: DetailViews.creditColumns(grid.width)
    readonly property real cellWidth: DetailViews.creditCellWidth(grid.width)
    readonly property real cellHeight: grid.cellWidth / 0.52
    signal opened(int row)

    visible: grid.credits !== null && grid.credits.count > 0
    topPadding: 20

    Text {
        textFormat: Text.PlainText
        x: 20
        height: implicitHeight + 12
        text: grid.heading
        color: Qt.rgba(1, 1, 1, 0.54)
        font.family: Theme.bodyFont
        font.pixelSize: 12 * Theme.textScale
        font.bold: true
        font.letterSpacing: L10n.letterSpacing(text, 1.2)
    }
    GridView {
        id: cells
        x: 14
        width: grid.width - 28 + 12
        height: Math.ceil(count / grid.columns) * cellHeight
        interactive: false
        cellWidth: grid.cellWidth + 12
        cellHeight: grid.cellHeight + 12
        model: grid.credits
        delegate: Item {
            id: cell
            required property int index
            required property string title
            required property string year
            required property string poster
            width: grid.cellWidth
            height: grid.cellHeight

            FocusableCard {
                anchors.fill: parent
                borderRadius: 12
                tvMode: grid.tvMode
                tvRedTint: true
                hoverHighlight: false
                Accessible.name: cell.year.length > 0 ? cell.title + " (" + cell.year + ")" : cell.title
                onTap: grid.opened(cell.index)

                Item {
                    id: art
                    width: parent.width
                    height: parent.height - texts.height - 6
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: Qt.rgba(1, 1, 1, 0.1)
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        visible: cell.poster.length === 0 || picture.failed
                        text: "\ue02c" // movie
                        color: Qt.rgba(1, 1, 1, 0.38)
                        font.family: Theme.iconFont
                        font.pixelSize: 32
                        Accessible.ignored: true
                    }
                    ContentImage {
                        id: picture
                        anchors.fill: parent
                        visible: cell.poster.length > 0 && !failed
                        imageUrl: cell.poster
                        fit: Image.PreserveAspectCrop
                        memCacheWidth: 300
                        Accessible.ignored: true
                    }
                }
                Column {
                    id: texts
                    anchors.bottom: parent.bottom
                    width: parent.width
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        height: 32
                        text: cell.title
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        height: 16
                        text: cell.year
                        color: Qt.rgba(1, 1, 1, 0.38)
                        font.family: Theme.bodyFont
                        font.pixelSize: 11 * Theme.textScale
                    }
                }
            }
        }
    }
}
