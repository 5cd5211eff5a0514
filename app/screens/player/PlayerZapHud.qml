import QtQuick
import Tivalo

// What shows for a moment after a zap or when the controls hide on a live channel: a shade
// along the bottom with the live row, and a clock pill at the top right. No fades: it is
// there while it is due and gone at once after.
Item {
    id: hud

    required property LiveInfoViewModel info
    property var badges: []
    property bool tvMode: false
    property real sideInset: 48

    enabled: false

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 230
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.92) }
        }
    }

    Rectangle {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 28
        anchors.rightMargin: hud.sideInset
        width: clock.implicitWidth + 28
        height: 38
        radius: 19
        color: Qt.rgba(0, 0, 0, 0.55)
        border.color: Qt.rgba(1, 1, 1, 0.1)
        Text {
            id: clock
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: hud.info.clockText
            color: "white"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }

    PlayerLiveInfo {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: hud.sideInset
        anchors.rightMargin: hud.sideInset
        anchors.bottomMargin: 36
        info: hud.info
        badges: hud.badges
        tvMode: hud.tvMode
    }
}
