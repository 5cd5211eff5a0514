import QtQuick
import QtQuick.Controls
import Tivalo

// The multiview wall: one tile per picked channel in a grid that fills the page without
// scrolling (two columns on a wide window, one on a tall one). A tile shows its video once
// its player is open, a spinner before, "Playback Error" after a failure; the tile with the
// sound has a red frame and a note before its name. Tapping or selecting a tile moves the
// sound there. Channel names are shown as plain text.
Item {
    id: screen
    objectName: "multiview_screen"

    property bool tvMode: AppContext.tvMode
    property catalogRef channels
    property MultiviewModel wall: MultiviewModel { channels: screen.channels }

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: "black" }

    BrowsePageBar {
        id: bar
        width: parent.width
        title: L10n.tr.multiView
        showSave: false
        tvMode: screen.tvMode
    }

    GridView {
        id: tiles
        objectName: "multiview_grid"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        interactive: false
        readonly property var shape: screen.wall.grid(width, height)
        cellWidth: width / shape.columns
        cellHeight: shape.rows > 0 ? height / shape.rows : height
        model: screen.wall
        delegate: FocusableCard {
            id: tile
            required property int index
            required property string name
            required property QtObject player
            required property bool ready
            required property bool failed
            required property bool audio
            width: tiles.cellWidth
            height: tiles.cellHeight
            borderRadius: 0
            tvMode: screen.tvMode
            focus: index === 0
            Accessible.name: name
            onTap: screen.wall.selectAudio(index)

            Text {
                textFormat: Text.PlainText
                visible: tile.failed
                anchors.centerIn: parent
                text: L10n.tr.playbackError
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 16 * Theme.textScale
            }
            // The surface takes the player as soon as it exists, before its open: the open
            // waits for the surface, so the stream starts with its picture (a channel without
            // sound would otherwise have nothing to play and fail). Black until the tile is ready.
            VideoSurface {
                id: surface
                visible: !tile.failed
                anchors.fill: parent
                anchors.margins: 2
                player: tile.player
            }
            Rectangle {
                objectName: "multiview_opening_cover"
                visible: !tile.failed && !tile.ready
                anchors.fill: surface
                color: "black"
            }
            BusyIndicator {
                visible: !tile.failed && !tile.ready
                running: visible
                anchors.centerIn: parent
            }
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                border.width: 2
                border.color: tile.audio ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.24)
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                height: label.implicitHeight + 8
                color: Qt.rgba(0, 0, 0, 0.54)
                Text {
                    id: label
                    textFormat: Text.PlainText
                    x: 6
                    width: parent.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: (tile.audio ? "♪ " : "") + tile.name
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 13 * Theme.textScale
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
