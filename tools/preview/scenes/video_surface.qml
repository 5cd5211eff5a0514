import QtQuick
import Tivalo

// A player's picture: tivalo_preview --video FILE makes the player and plays FILE.
Item {
    VideoSurface {
        anchors.fill: parent
        player: previewPlayer
    }
}
