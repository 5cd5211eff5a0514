import QtQuick
import Tivalo

// The heart on favourite cards: a red heart of `size` in a dark translucent circle, with a
// margin of 0.3 times the size around it.
Rectangle {
    property real size: 14

    width: size * 1.6
    height: width
    radius: width / 2
    color: Qt.rgba(0, 0, 0, 0.6)

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: "\ue87d" // favorite
        color: Theme.redAccent
        font.family: Theme.iconFont
        Accessible.ignored: true
        font.pixelSize: parent.size
    }
}
