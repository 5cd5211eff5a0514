import QtQuick
import Tivalo

// A rounded swatch of one ARGB colour with a thin light border; a fully transparent colour
// shows a block sign inside it.
Rectangle {
    id: swatch

    property real argb: 0
    property int size: 24
    readonly property real alpha: Math.floor(swatch.argb / 16777216) % 256

    width: swatch.size
    height: swatch.size
    radius: 6
    color: Qt.rgba((Math.floor(swatch.argb / 65536) % 256) / 255, (Math.floor(swatch.argb / 256) % 256) / 255,
                   (swatch.argb % 256) / 255, swatch.alpha / 255)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.3)
    Accessible.ignored: true

    Text {
        visible: swatch.alpha === 0
        anchors.centerIn: parent
        text: "\ue14b" // block
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.54)
        font.family: Theme.iconFont
        font.pixelSize: swatch.size * 0.7
        Accessible.ignored: true
    }
}
