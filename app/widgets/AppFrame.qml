import QtQuick
import QtQuick.Controls.Material
import Tivalo

// The frame around the navigator and all its pages: the dark theme with the red accent
// on the page colour, left-to-right layout in every language (Arabic included), the
// toast layer, the TV arrow-up handler and directional focus for the arrow keys. In TV
// mode everything is laid out on the TV canvas, scaled to the window.
Item {
    id: frame

    default property alias content: upScroll.data
    property alias tvMode: upScroll.tvMode

    Material.theme: Material.Dark
    Material.accent: Theme.redAccent
    Material.primary: Theme.redAccent
    Material.background: Theme.page
    // The controls are drawn in the platform's default style, which marks what is on or
    // chosen (a switch, a slider's track, a list's current row) with its highlight colour:
    // the accent here, not the style's blue.
    palette.highlight: Theme.accentFill
    palette.highlightedText: "white"
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true
    DirectionalFocus.enabled: true

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    TvCanvas {
        tvMode: frame.tvMode

        TopToastLayer {
            anchors.fill: parent

            TvUpScrollGate {
                id: upScroll
                anchors.fill: parent
            }
        }
    }
}
