import QtQuick
import Tivalo

// A genre chip of the movies and series tabs: focused, a red gradient without border and a
// bold label; otherwise a faint fill with a faint border. Selecting it runs `tap`.
FocusableCard {
    id: chip

    property string label

    width: text.implicitWidth + 32
    height: 40
    borderRadius: 20
    tvRedTint: false
    hoverHighlight: false
    Accessible.name: label

    readonly property bool lit: focused || hovered

    Rectangle {
        anchors.fill: parent
        radius: 20
        border.width: chip.lit ? 0 : 1
        border.color: Qt.rgba(1, 1, 1, 0.15)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: chip.lit ? Theme.brandRedLight : Qt.rgba(1, 1, 1, 0.06) }
            GradientStop { position: 1.0; color: chip.lit ? Theme.brandRedDark : Qt.rgba(1, 1, 1, 0.06) }
        }
    }
    Text {
        id: text
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: chip.label
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 14 * Theme.textScale
        font.weight: chip.lit ? Font.Bold : Font.Medium
    }
}
