import QtQuick
import Tivalo

// The current source under the action row of the scrolling layout: quality chips (or a
// hub mark), the sources count, the source's name and group; opens the source picker. A
// "4K" or "8K" source has a gold border.
FocusableCard {
    id: card

    property string quality
    property bool is3D: false
    property string countLabel
    property string name
    property string group

    implicitHeight: column.implicitHeight + 24
    borderRadius: 18
    tvRedTint: true
    Accessible.name: card.countLabel + ", " + card.name

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Qt.rgba(1, 1, 1, 0.07)
        border.width: 1
        border.color: card.quality === "4K" || card.quality === "8K" ? Qt.rgba(1, 0xC5 / 255, 0x3D / 255, 0.45)
                                                                      : Qt.rgba(1, 1, 1, 0.12)
    }
    Row {
        id: marks
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            textFormat: Text.PlainText
            visible: card.quality.length === 0 && !card.is3D
            text: "\ue9f4"
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.iconFont
            font.pixelSize: 22
            Accessible.ignored: true
        }
        DetailQualityChip { visible: card.quality.length > 0; label: card.quality }
        DetailQualityChip { visible: card.is3D; label: "3D" }
    }
    Column {
        id: column
        anchors.left: marks.right
        anchors.leftMargin: 12
        anchors.right: unfold.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: card.countLabel.toUpperCase()
            color: Qt.rgba(1, 1, 1, 0.5)
            font.family: Theme.bodyFont
            font.pixelSize: 10 * Theme.textScale
            font.weight: Font.Bold
            font.letterSpacing: L10n.letterSpacing(text, 1)
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: card.name
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: card.group.length > 0
            text: card.group
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Text {
        id: unfold
        textFormat: Text.PlainText
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "\ue5d7"
        color: "white"
        font.family: Theme.iconFont
        font.pixelSize: 22
        Accessible.ignored: true
    }
}
