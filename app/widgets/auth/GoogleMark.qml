import QtQuick
import Tivalo

// The Google sign-in mark: a bold "G" in the provider's blue on a white disc.
Rectangle {
    id: mark

    property real size: 20

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: "white"
    Accessible.ignored: true

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: "G"
        color: "#4285F4"
        font.family: Theme.bodyFont
        font.pixelSize: mark.size * 0.72
        font.bold: true
    }
}
