import QtQuick
import Tivalo

// A dialog's button: a focusable card with an optional icon and a label; the primary one
// is filled with the accent colour.
FocusableCard {
    id: button

    property string label
    property string glyph
    property bool primary: false

    implicitWidth: Math.max(112, row.implicitWidth + 36)
    implicitHeight: 44
    borderRadius: 12
    hoverHighlight: true
    Accessible.name: label
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: button.primary ? Theme.accentFill : Qt.rgba(1, 1, 1, button.hovered ? 0.14 : 0.08)
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: button.glyph.length > 0
            text: button.glyph
            color: "white"
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 20
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            font.bold: true
        }
    }
}
