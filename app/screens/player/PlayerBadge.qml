import QtQuick
import Tivalo

// One format badge (4K, HDR10, 5.1, ...): plain, or highlighted in the live row.
Rectangle {
    id: badge

    property string text
    property bool highlighted: false

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 20
    radius: 4
    color: highlighted ? Qt.rgba(Theme.redAccent.r, Theme.redAccent.g, Theme.redAccent.b, 0.22) : Qt.rgba(1, 1, 1, 0.1)
    border.width: 1
    border.color: highlighted ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.35)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: "white"
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 0.5
    }
}
