import QtQuick
import Tivalo

// What the page shows while nothing of the item has played yet: a spinner, that it is
// connecting, which try this is and what the last one ran into. It stands in the middle of
// the picture whether the controls are shown or not, and takes neither the pointer nor the
// focus.
Rectangle {
    id: panel

    property string title
    property string attempt
    property string failure

    implicitWidth: Math.max(column.implicitWidth, 280) + 48
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: Qt.rgba(0.07, 0.07, 0.07, 0.85)
    border.color: Qt.rgba(1, 1, 1, 0.08)
    enabled: false

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 10

        PlayerSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44
            height: 44
            running: panel.visible
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: panel.title
            color: "white"
            font.pixelSize: 20
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: panel.attempt
            color: Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: 15
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text.length > 0
            text: panel.failure
            color: Qt.rgba(1, 0.62, 0.6, 1)
            font.pixelSize: 15
        }
    }
}
