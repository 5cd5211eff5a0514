import QtQuick
import QtQuick.Controls
import Tivalo

// The frame around the navigator and all its pages: left-to-right layout in every
// language (Arabic included), the toast layer, the TV arrow-up handler and directional focus for the arrow keys. In TV
// mode everything is laid out on the TV canvas, scaled to the window.
Item {
    id: frame

    default property alias content: upScroll.data
    property alias tvMode: upScroll.tvMode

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
