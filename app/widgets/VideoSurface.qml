import QtQuick
import Tivalo

// The picture of a player with its subtitle view: black where the picture does not reach,
// the subtitle text drawn here (libmpv draws none) at a distance from the bottom edge given
// in percent of the height.
Item {
    id: root

    property alias player: video.player
    property alias fit: video.fit
    readonly property alias rendering: video.rendering
    property color subtitleColor: "white"
    property color subtitleBackground: Qt.rgba(0, 0, 0, 0.6)
    property int subtitleFontSize: 32
    property real subtitleBottomPercent: 6.0

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    VideoItem {
        id: video
        anchors.fill: parent
    }

    Rectangle {
        objectName: "subtitleBox"
        visible: subtitle.text.length > 0
        anchors.centerIn: subtitle
        width: subtitle.contentWidth + 16
        height: subtitle.contentHeight + 8
        radius: 4
        color: root.subtitleBackground
    }

    Text {
        id: subtitle
        objectName: "subtitleText"
        textFormat: Text.PlainText
        text: video.subtitleText
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.height * root.subtitleBottomPercent / 100
        width: Math.max(0, parent.width - 32)
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: root.subtitleColor
        font.pixelSize: root.subtitleFontSize
    }
}
