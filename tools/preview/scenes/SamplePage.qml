import QtQuick
import Tivalo

// A stand-in page with rows of cards, for pictures of the views that lie over a page.
Item {
    id: page

    property int topInset: 0
    property bool tvMode: false

    Flickable {
        anchors.fill: parent
        contentHeight: rows.height + page.topInset + 40
        Column {
            id: rows
            y: page.topInset + 16
            x: 48
            spacing: 28
            Repeater {
                model: ["Continue watching", "Trending movies", "Live now"]
                Column {
                    required property string modelData
                    required property int index
                    spacing: 14
                    Text {
                        text: modelData
                        color: "white"
                        font.family: Theme.titleFont
                        font.pixelSize: 24
                        font.bold: true
                    }
                    Row {
                        spacing: 18
                        Repeater {
                            model: 6
                            FocusableCard {
                                required property int index
                                width: 220
                                height: 128
                                borderRadius: 14
                                tvMode: page.tvMode
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 14
                                    gradient: Gradient {
                                        GradientStop { position: 0.0; color: Qt.hsla(0.98 - 0.04 * index, 0.55, 0.32, 1) }
                                        GradientStop { position: 1.0; color: Qt.hsla(0.02 + 0.03 * index, 0.45, 0.12, 1) }
                                    }
                                    Text {
                                        anchors.left: parent.left
                                        anchors.bottom: parent.bottom
                                        anchors.margins: 12
                                        text: "Title " + (index + 1)
                                        color: "white"
                                        font.family: Theme.bodyFont
                                        font.pixelSize: 15
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
