import QtQuick
import Tivalo

// The episode rail of a series page (tivalo_preview --tmdb URL), in the program's frame (in
// TV mode, on the TV canvas): twelve episodes with stills from the loopback TMDB picture
// host (tools/preview/loopback_tmdb.py), one watched, two part-watched, one without a still
// (its number shows) and one whose title is markup (shown as text). The rail opens on the
// third card; with --shots DIR the scene takes "rail" there, moves the keyboard three cards
// right ("rail-moved") and to the last card ("rail-end"), then quits.
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    readonly property string stills: (typeof previewTmdb === "string" ? previewTmdb : "") + "/t/p/w300/"

    Rectangle {
        anchors.fill: parent
        color: "#0b0b0f"
    }

    // A list model made at start (the linter of the scenes does not resolve ListModel).
    property var episodes: null

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 60
        spacing: 16

        Text {
            x: 40
            text: "Dizi 4 · 1. Sezon"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: frame.tvMode ? 30 : 24
            font.weight: Font.Bold
        }

        EpisodeRail {
            id: rail
            model: frame.episodes
            tvMode: frame.tvMode
            initialIndex: 2
            focus: true
        }
    }

    Component.onCompleted: {
        const list = Qt.createQmlObject("import QtQuick\nListModel {}", frame, "episodes")
        for (let i = 0; i < 12; ++i) {
            list.append({
                number: i + 1,
                label: "S01 E" + String(i + 1).padStart(2, "0"),
                title: i === 6 ? "<b>Bold?</b> <img src=\"http://127.0.0.1:9/x.png\">" : "Bölüm " + (i + 1) + ": Uzun Yolun Sonu",
                subtitle: (42 + i) + " min",
                overview: "Episode " + (i + 1) + ": the loopback family meets again on the coast, where an old promise waits.",
                image: i === 4 ? "" : frame.stills + (i % 2 === 0 ? "backdrop_a.png" : "backdrop_b.png"),
                progress: i === 0 ? 1 : i === 1 ? 0.62 : i === 2 ? 0.18 : 0,
                watched: i === 0
            })
        }
        frame.episodes = list
    }

    Timer {
        interval: 500
        repeat: true
        running: true
        property int ticks: 0
        onTriggered: {
            ++ticks
            if (ticks === 2)
                rail.focusCurrent()
            if (ticks === 6)
                previewCamera.shoot("rail")
            if (ticks === 7)
                rail.focusCard(5)
            if (ticks === 9)
                previewCamera.shoot("rail-moved")
            if (ticks === 10)
                rail.focusCard(11)
            if (ticks === 12)
                previewCamera.shoot("rail-end")
            if (ticks === 13)
                previewCamera.quit()
        }
    }
}
