import QtQuick
import Tivalo

// The player page bound to a real playback session (tivalo_preview --guest --streams URL):
// a few live channels, episodes or a film served by the loopback stream host
// (tools/preview/player_streams.py, from the files live.ts, episode.ts and film.ts), and
// what a scene does to the page once its first frame shows (`onPlaying`). `shotAfterMs`
// later the scene saves its picture as "shot" (tivalo_preview --shots DIR) and ends.
AppFrame {
    id: frame

    property alias screen: player
    tvMode: AppContext.tvMode
    property string kind: "movie"
    property bool hideControls: false
    // A moment after the first frame (or the error overlay): what the scene does then.
    signal playing()
    property int shotAfterMs: 1000

    readonly property string base: typeof previewStreams === "string" && previewStreams.length > 0
                                   ? previewStreams : "http://127.0.0.1:9"
    readonly property var liveChannels: [
        { name: "TRT 1 HD", url: base + "/live/live.ts", logo: base + "/logo/1.png", group: "Ulusal", type: 0, tvgId: "trt1" },
        { name: "Kanal D HD", url: base + "/live/live.ts?2", logo: base + "/logo/2.png", group: "Ulusal", type: 0, tvgId: "kanald" },
        { name: "Show TV", url: base + "/live/live.ts?3", logo: base + "/logo/3.png", group: "Ulusal", type: 0, tvgId: "show" },
    ]
    readonly property var episodes: [
        { name: "Karanlık Vadi S01E01 - Başlangıç", url: base + "/vod/episode.ts", logo: "", group: "Dram", type: 2 },
        { name: "Karanlık Vadi S01E02 - The Long Night Before Winter Comes", url: base + "/vod/episode.ts?2", logo: "", group: "Dram", type: 2 },
    ]
    // The first channel's address is one the player refuses: the session gives up at once.
    readonly property var brokenChannels: [
        { name: "TRT 1 HD", url: "ftp://127.0.0.1/unreachable.ts", logo: "", group: "Ulusal", type: 0 },
        { name: "Kanal D HD", url: base + "/live/live.ts", logo: "", group: "Ulusal", type: 0 },
    ]
    readonly property var movies: [
        { name: "Inception (2010) 1080p", url: base + "/vod/film.ts", logo: "", group: "Aksiyon", type: 1 },
    ]

    PlayerScreen {
        id: player
        anchors.fill: parent
        channels: frame.kind === "live" ? frame.liveChannels : frame.kind === "series" ? frame.episodes
                : frame.kind === "broken" ? frame.brokenChannels : frame.movies
        initialIndex: 0
        liveNumber: frame.kind === "live" || frame.kind === "broken" ? 101 : 0
        metaLine: frame.kind === "movie" ? "2010 · 2h 28m · Action, Science Fiction · ★ 8.4" : frame.kind === "series" ? "2024 · Drama, Mystery · ★ 7.9" : ""
    }

    // Once the stream shows its first frame, or the session gave up on it.
    Connections {
        target: player.controller
        function onStateChanged() {
            if (player.controller.firstFrameReady || player.controller.showError)
                ready.begin()
        }
    }
    Timer {
        id: ready
        property bool done: false
        function begin() {
            if (!done) {
                done = true
                start()
            }
        }
        interval: 300
        onTriggered: {
            if (frame.hideControls) {
                // A slow first frame may find them hidden already.
                if (player.model.controlsVisible)
                    player.model.toggleControls()
            } else {
                // As a user who just moved the pointer: the controls show for their 4 s.
                player.model.pointerMoved(player.width / 2 + 7, player.height / 2 + 5)
                if (frame.tvMode)
                    player.focusPlayPause()
            }
            frame.playing()
            shot.start()
        }
    }
    Timer {
        id: shot
        interval: frame.shotAfterMs
        onTriggered: {
            previewCamera.shoot("shot")
            previewCamera.quit()
        }
    }
}
