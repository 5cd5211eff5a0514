import QtQuick
import Tivalo

// A smoke run of the player page over real streams: tivalo_preview --channels URL,URL opens
// the first channel, the scene zaps to the next one with channel up after 3 s, and the
// page's change request opens it, as the playback session does in the application.
AppFrame {
    id: frame

    PlayerScreen {
        id: player
        anchors.fill: parent
        player: previewPlayer
        channels: [
            { name: "Kanal 1", url: previewChannels[0], logo: "", type: "live" },
            { name: "Kanal 2", url: previewChannels[1], logo: "", type: "live" },
        ]
        currentIndex: 0
        playing: true
        firstFrameReady: true
        onChangeChannelRequested: (index) => {
            player.currentIndex = index
            previewTuner.open(index)
        }
    }

    Timer {
        interval: 50
        running: true
        onTriggered: {
            player.model.toggleControls()
            previewTuner.open(0)
        }
    }
    Timer {
        interval: 3000
        running: true
        onTriggered: player.model.handleKey(Qt.Key_ChannelUp, "", false)
    }
}
