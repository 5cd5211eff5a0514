import QtQuick
import Tivalo

// A quality label on a tinted rounded box: gold for "4K" and "8K", blue for "3D", white
// for the others.
Rectangle {
    id: chip

    property string label

    implicitWidth: text.implicitWidth + 14
    implicitHeight: text.implicitHeight + 6
    radius: 7
    color: DetailViews.chipFill(chip.label)
    border.width: 1.2
    border.color: DetailViews.chipBorder(chip.label)
    Accessible.role: Accessible.StaticText
    Accessible.name: chip.label

    Text {
        id: text
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: chip.label
        color: DetailViews.chipText(chip.label)
        font.family: Theme.bodyFont
        font.pixelSize: 11 * Theme.textScale
        font.weight: Font.Bold
        font.letterSpacing: L10n.letterSpacing(text, 0.8)
    }
}
