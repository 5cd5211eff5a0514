import QtQuick
import Tivalo

// A player page over the preview's player (or a black picture without --video), with a
// small list of channels or episodes and fixed session values, as the scenes set them.
AppFrame {
    id: frame

    property alias screen: player
    tvMode: typeof previewTvMode !== "undefined" && previewTvMode
    property string kind: "movie"
    property bool hideControls: false
    property var typeDigits: []

    readonly property var liveChannels: [
        { name: "TRT 1 HD", url: "http://127.0.0.1/live/1.ts", logo: "", type: "live" },
        { name: "Kanal D HD", url: "http://127.0.0.1/live/2.ts", logo: "", type: "live" },
        { name: "Show TV", url: "http://127.0.0.1/live/3.ts", logo: "", type: "live" },
    ]
    readonly property var episodes: [
        { name: "Karanlık Vadi S01E01 - Başlangıç", url: "http://127.0.0.1/series/1.mkv", logo: "", type: "series" },
        { name: "Karanlık Vadi S01E02 - The Long Night Before Winter Comes", url: "http://127.0.0.1/series/2.mkv", logo: "", type: "series" },
    ]
    readonly property var movies: [
        { name: "Inception (2010) 1080p", url: "http://127.0.0.1/movie/1.mkv", logo: "", type: "movie" },
    ]

    PlayerScreen {
        id: player
        anchors.fill: parent
        tvMode: frame.tvMode
        player: typeof previewPlayer === "undefined" ? null : previewPlayer
        channels: frame.kind === "live" ? frame.liveChannels : frame.kind === "series" ? frame.episodes : frame.movies
        currentIndex: 0
        liveNumber: frame.kind === "live" ? 101 : 0
        playing: true
        firstFrameReady: true
        positionMs: 2412000
        durationMs: 8880000
        badges: ["4K", "HDR10", "5.1"]
        metaLine: frame.kind === "movie" ? "2010 · 2h 28m · Action, Science Fiction · ★ 8.4" : "2024 · Drama, Mystery · ★ 7.9"
    }

    Timer {
        interval: 30
        running: true
        onTriggered: {
            if (frame.hideControls)
                player.model.toggleControls()
            else if (frame.tvMode)
                player.focusPlayPause()
        }
    }
    // Typed shortly before the pictures are taken, while the entry still waits.
    Timer {
        interval: 1200
        running: frame.typeDigits.length > 0
        onTriggered: {
            for (var i = 0; i < frame.typeDigits.length; ++i)
                player.model.pressDigit(frame.typeDigits[i])
        }
    }
}
