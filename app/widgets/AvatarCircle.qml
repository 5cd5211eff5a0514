import QtQuick
import Tivalo

// An avatar: its glyph on a diagonal gradient from its colour to the same colour at 55 %.
Rectangle {
    id: circle

    property string glyph
    property color tone: "#4c8dff"
    property real size: 100

    width: size
    height: size
    radius: size / 2
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: circle.tone }
        GradientStop { position: 1.0; color: Qt.rgba(circle.tone.r, circle.tone.g, circle.tone.b, 0.55) }
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: circle.glyph
        color: "white"
        font.family: Theme.avatarFont
        Accessible.ignored: true
        font.pixelSize: circle.size * 0.62
    }
}
