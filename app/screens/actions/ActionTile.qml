import QtQuick
import Tivalo

// One row of an action sheet: the icon in its accent colour, the label and, when given, a
// subtitle under it. Select, a click or a tap runs it.
FocusableCard {
    id: tile

    // The row's data, as the sheet's tiles model names it.
    required property string icon
    required property color accent
    required property string label
    required property string subtitle

    implicitHeight: 60
    borderRadius: 12
    hoverHighlight: true
    Accessible.name: subtitle.length > 0 ? label + ", " + subtitle : label

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: tile.icon
            color: tile.accent
            font.family: Theme.iconFont
            font.pixelSize: 24
            Accessible.ignored: true
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 40
            PlainLabel {
                width: parent.width
                text: tile.label
                color: "white"
                elide: Text.ElideRight
                font.family: Theme.bodyFont
                font.pixelSize: 16 * Theme.textScale
            }
            PlainLabel {
                width: parent.width
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                color: Qt.rgba(1, 1, 1, 0.6)
                elide: Text.ElideRight
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
            }
        }
    }
}
