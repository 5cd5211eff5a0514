import QtQuick
import Tivalo

// The cast row: per person a round photo (the person icon without one), the name in up to
// two lines and the role in one (an empty line without one, so every card is as high). A
// card opens the person's page.
DetailRowFrame {
    id: row

    property DetailPageModel detail
    property bool tvMode: false
    // The colour behind the row: the photo's round edge is drawn in it.
    property color backing: Theme.page

    objectName: "detail_cast"
    listName: "detail_cast_list"
    heading: L10n.tr.cast2
    listHeight: 148
    model: row.detail ? row.detail.castMembers : []
    delegate: Item {
        id: slot
        required property int index
        required property var modelData
        width: 116
        height: 148

        FocusableCard {
            objectName: "detail_cast_card"
            x: 8
            width: 100
            height: 148
            borderRadius: 12
            tvMode: row.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: slot.modelData.name
            onTap: row.detail.openCast(slot.index)

            Item {
                id: photo
                x: 10
                y: 4
                width: 80
                height: 80
                Rectangle {
                    anchors.fill: parent
                    radius: 40
                    color: Qt.rgba(1, 1, 1, 0.1)
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: slot.modelData.photo.length === 0
                    text: "\ue7fd" // person
                    color: Qt.rgba(1, 1, 1, 0.24)
                    font.family: Theme.iconFont
                    font.pixelSize: 40
                    Accessible.ignored: true
                }
                ContentImage {
                    anchors.fill: parent
                    visible: slot.modelData.photo.length > 0
                    imageUrl: slot.modelData.photo
                    fit: Image.PreserveAspectCrop
                    memCacheWidth: 185
                    filterQuality: ContentImage.Low
                    Accessible.ignored: true
                }
                // The round edge: a ring in the row's colour over the square picture's corners.
                Rectangle {
                    anchors.centerIn: parent
                    width: 114
                    height: 114
                    radius: 57
                    color: "transparent"
                    border.width: 17
                    border.color: row.backing
                    visible: slot.modelData.photo.length > 0
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.top: photo.bottom
                anchors.topMargin: 8
                x: 4
                width: parent.width - 8
                height: 34
                text: slot.modelData.name
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                y: photo.y + photo.height + 8 + 34
                x: 4
                width: parent.width - 8
                height: 16
                text: slot.modelData.character
                color: Qt.rgba(1, 1, 1, 0.54)
                font.family: Theme.bodyFont
                font.pixelSize: 11 * Theme.textScale
                horizontalAlignment: Text.AlignHCenter
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
}
