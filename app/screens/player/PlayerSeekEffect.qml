import QtQuick
import Tivalo

// The band that flashes at one edge of the picture after a relative seek: a faint glow
// from the middle of the outer edge, the skip icon and the configured step.
Item {
    id: band

    property bool forward: true
    property bool shown: false
    property string label
    property bool animated: true

    opacity: shown ? 1 : 0
    enabled: false
    Behavior on opacity {
        enabled: band.animated
        NumberAnimation { duration: 200 }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: band.forward ? "transparent" : Qt.rgba(1, 1, 1, 0.16) }
            GradientStop { position: 1.0; color: band.forward ? Qt.rgba(1, 1, 1, 0.16) : "transparent" }
        }
    }
    Column {
        anchors.centerIn: parent
        spacing: 6
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: band.forward ? "\ue056" : "\ue059"
            color: "white"
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 54
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: band.label
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }
}
