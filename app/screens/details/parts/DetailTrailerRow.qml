import QtQuick
import Tivalo

// The trailers row: a 200 x 120 thumbnail per YouTube video with a play mark; a card opens
// the video outside the application.
DetailRowFrame {
    id: row

    property DetailPageModel detail
    property bool tvMode: false
    // The colour behind the row: the thumbnails' round corners are drawn in it.
    property color backing: Theme.page

    objectName: "detail_trailers"
    listName: "detail_trailer_list"
    heading: L10n.tr.trailers
    listHeight: 120
    model: row.detail ? row.detail.trailers : []
    delegate: Item {
        id: slot
        required property int index
        required property var modelData
        width: 216
        height: 120

        FocusableCard {
            objectName: "detail_trailer_card"
            x: 8
            width: 200
            height: 120
            borderRadius: 12
            tvMode: row.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: L10n.tr.trailers + ": " + slot.modelData.name
            onTap: row.detail.openTrailer(slot.index)

            // The card's own ground while its picture loads (or has none).
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "#1c1c22"
            }
            ContentImage {
                anchors.fill: parent
                imageUrl: slot.modelData.thumb
                fit: Image.PreserveAspectCrop
                memCacheWidth: 400
                fadeInDuration: 500
                fadeOutDuration: 1000
                filterQuality: ContentImage.Low
                Accessible.ignored: true
                errorWidget: Component {
                    Rectangle {
                        radius: 12
                        color: "#1c1c22"
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: "\ue04c" // videocam_off
                            color: Qt.rgba(1, 1, 1, 0.38)
                            font.family: Theme.iconFont
                            font.pixelSize: 32
                            Accessible.ignored: true
                        }
                    }
                }
            }
            // The 12 px corners: a ring in the row's colour over the square picture's corners.
            Rectangle {
                anchors.fill: parent
                anchors.margins: -6
                radius: 18
                color: "transparent"
                border.width: 6
                border.color: row.backing
            }
            Rectangle {
                anchors.centerIn: parent
                width: 44
                height: 44
                radius: 22
                color: Qt.rgba(0, 0, 0, 0.54)
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue037" // play_arrow
                    color: "white"
                    font.family: Theme.iconFont
                    font.pixelSize: 28
                    Accessible.ignored: true
                }
            }
        }
    }
}
