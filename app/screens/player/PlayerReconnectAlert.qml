import QtQuick
import Tivalo

// The small alert while a reconnect runs: a red spinner and the text in a dark rounded
// box. It takes neither the pointer nor the focus.
Rectangle {
    id: alert

    property string text

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 20
    radius: 12
    color: Qt.rgba(0.07, 0.07, 0.07, 0.9)
    border.color: Qt.rgba(1, 1, 1, 0.08)
    enabled: false

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        PlayerSpinner {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            lineWidth: 2.5
            running: alert.visible
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: alert.text
            color: "white"
            font.pixelSize: 15
        }
    }
}
