import QtQuick
import Tivalo

// A button of the player's dialogs: "filled" (red), "outlined" or "text", with an optional
// icon in front of the label. The keyboard focus shows as a white ring.
FocusableCard {
    id: button

    property string glyph
    property string label
    property string kind: "filled"

    implicitWidth: content.implicitWidth + 40
    implicitHeight: 46
    width: implicitWidth
    height: implicitHeight
    borderRadius: 23
    activeNotifier: ActiveNotifier { id: lit }
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        // The accent fill, not the light accent red: the white label must read at 4.5:1.
        color: button.kind === "filled" ? (lit.value ? Qt.lighter(Theme.accentFill, 1.15) : Theme.accentFill)
             : lit.value ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
        border.width: lit.value ? 3 : (button.kind === "outlined" ? 1.5 : 0)
        border.color: lit.value ? "white" : Qt.rgba(1, 1, 1, 0.6)
        Behavior on color { ColorAnimation { duration: 140 } }
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        Text {
            textFormat: Text.PlainText
            visible: button.glyph.length > 0
            anchors.verticalCenter: parent.verticalCenter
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
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }
}
