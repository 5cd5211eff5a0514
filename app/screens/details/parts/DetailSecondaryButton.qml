import QtQuick
import Tivalo

// A round 48 px action beside the play button (the favourite heart).
FocusableCard {
    id: button

    property string icon
    property color iconColor: "white"
    property string label

    width: 48
    height: 48
    borderRadius: 24
    hoverHighlight: false
    tvRedTint: true
    Accessible.name: button.label

    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Qt.rgba(1, 1, 1, 0.14)
    }
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: button.icon
        color: button.iconColor
        font.family: Theme.iconFont
        font.pixelSize: 24
        Accessible.ignored: true
    }
}
