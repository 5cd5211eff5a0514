import QtQuick
import Tivalo

// The quality chips, then the rating with one decimal and five stars (filled, half or
// outlined on the five-point scale). A rating of 0 shows only the chips.
Row {
    id: row

    property real rating: 0
    property var qualities: []

    spacing: 0

    Row {
        spacing: 6
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: row.qualities
            delegate: DetailQualityChip {
                required property string modelData
                label: modelData
            }
        }
    }
    Item {
        width: row.qualities.length > 0 && row.rating > 0 ? 14 : 0
        height: 1
    }
    Row {
        visible: row.rating > 0
        spacing: 8
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: value.text

        Text {
            id: value
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: DetailViews.ratingText(row.rating)
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 26 * Theme.textScale
            font.weight: Font.Bold
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: DetailViews.stars(row.rating)
                delegate: Text {
                    required property string modelData
                    textFormat: Text.PlainText
                    text: modelData === "filled" ? "\ue838" : modelData === "half" ? "\ue839" : "\ue83a"
                    color: modelData === "outlined" ? Qt.rgba(1, 1, 1, 0.35) : "#FFC53D"
                    font.family: Theme.iconFont
                    font.pixelSize: 20
                    Accessible.ignored: true
                }
            }
        }
    }
}
