import QtQuick
import Tivalo

// A smoke run of the player page over real streams: tivalo_preview --guest --streams URL
// --shots DIR opens the page on two live channels of the loopback stream host (1.ts and
// 2.ts) with the application's playback session, player, local proxy and video item. A
// while after the first channel's first frame the scene saves "before" and zaps with
// channel up; a while after the second channel's first frame it saves "after" and ends.
AppFrame {
    id: frame

    readonly property string base: typeof previewStreams === "string" ? previewStreams : ""

    PlayerScreen {
        id: player
        anchors.fill: parent
        channels: [
            { name: "Kanal 1", url: frame.base + "/live/1.ts", logo: "", group: "", type: 0 },
            { name: "Kanal 2", url: frame.base + "/live/2.ts", logo: "", group: "", type: 0 },
        ]
        initialIndex: 0
    }

    Connections {
        target: player.controller
        property bool wasReady: false
        function onStateChanged() {
            const ready = player.controller.firstFrameReady
            if (ready && !wasReady)
                settle.start()
            wasReady = ready
        }
    }
    // Some frames after the first, so the picture is a steady one.
    Timer {
        id: settle
        interval: 1000
        onTriggered: {
            if (player.currentIndex === 0) {
                previewCamera.shoot("before")
                player.model.handleKey(Qt.Key_ChannelUp, "", false)
            } else {
                previewCamera.shoot("after")
                previewCamera.quit()
            }
        }
    }
}
