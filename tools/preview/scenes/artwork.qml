import QtQuick
import Tivalo

// The artwork views over a loopback TMDB picture host (--tmdb): poster cards (a TMDB poster,
// a demo asset, a title without pictures), title logos (a dark one tinted white, a golden one
// as it is, a dark SVG, a title without logos, a title whose markup must show as text),
// rating badges (7.5, 8, 0 takes no room), then the TMDB attribution dialog over it all.
Rectangle {
    id: scene
    color: "#0b0b0f"
    readonly property bool tv: typeof previewTvMode !== "undefined" && previewTvMode
    readonly property real unit: width / 1280

    Column {
        x: 40 * scene.unit
        y: 32 * scene.unit
        spacing: 24 * scene.unit

        Row {
            spacing: 20 * scene.unit
            Repeater {
                model: [
                    { content: { id: 1, title: "Heat", poster_path: "/poster_a.png" }, url: "", rating: 7.5 },
                    { content: { id: 2, title: "Ronin", poster_path: "/poster_b.png" }, url: "", rating: 8 },
                    { content: null, url: "assets/demo/poster1.svg", rating: 6.25 },
                    { content: { id: 4, name: "Bir Başkadır: Uzun Bir Dizi Adı Burada" }, url: "", rating: 0 },
                    { content: null, url: "", rating: 9.1 }
                ]
                delegate: Item {
                    required property var modelData
                    width: 150 * scene.unit
                    height: 225 * scene.unit
                    TmdbOptimizedImage {
                        anchors.fill: parent
                        content: parent.modelData.content
                        url: parent.modelData.url
                        tvMode: scene.tv
                    }
                    RatingBadge {
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 6
                        rating: parent.modelData.rating
                    }
                }
            }
        }

        Grid {
            columns: 3
            spacing: 20 * scene.unit
            Repeater {
                model: [
                    { logos: [{ file_path: "/dark_logo.png", iso_639_1: "en" }], title: "Heat" },
                    { logos: [{ file_path: "/gold_logo.png", iso_639_1: "en" }], title: "Heat" },
                    { logos: [{ file_path: "/dark_logo.svg", iso_639_1: "en" }], title: "Dark" },
                    { logos: [], title: "Kurtlar Vadisi: Pusu" },
                    { logos: [], title: "<b>Bold?</b> <img src=\"http://127.0.0.1:9/x.png\">" },
                    { logos: [{ file_path: "/missing.png" }], title: "Missing logo" }
                ]
                delegate: Rectangle {
                    required property var modelData
                    width: 360 * scene.unit
                    height: 120 * scene.unit
                    color: "#1a1d26"
                    radius: 8
                    TmdbLogoImage {
                        anchors.fill: parent
                        anchors.margins: 8
                        logos: parent.modelData.logos
                        title: parent.modelData.title
                        fontSize: 24 * scene.unit
                    }
                }
            }
        }
    }

    TmdbAttributionDialog {
        id: dialog
        anchors.fill: parent
        visible: false
    }
    Timer {
        interval: 3000
        running: true
        onTriggered: dialog.visible = true
    }
}
