import QtQuick
import Tivalo

// A labelled button of the player's bottom row: the icon above its small label; a faint
// red fill with a red border while focused.
FocusableCard {
    id: button

    property string glyph
    property string label
    property string focusName

    width: 112
    height: 64
    borderRadius: 12
    activeNotifier: ActiveNotifier { id: lit }
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: lit.value ? Qt.rgba(Theme.redAccent.r, Theme.redAccent.g, Theme.redAccent.b, 0.18) : "transparent"
        border.width: 2
        border.color: lit.value ? Theme.redAccent : "transparent"
        Behavior on color { ColorAnimation { duration: 140 } }
    }
    Column {
        anchors.centerIn: parent
        spacing: 4
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.glyph
            color: "white"
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 26
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, button.width - 8)
            text: button.label
            color: lit.value ? "white" : Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
}
