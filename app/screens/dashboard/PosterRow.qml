import QtQuick
import QtQuick.Controls
import Tivalo

// A titled poster row of the dashboard: heading with the reorder button and the see-all
// link, then up to 20 cards. Nothing at all for an empty row.
Column {
    id: posterRow

    property PosterRowModel row
    property bool wide: true
    property bool tvMode: false

    visible: row !== null && row.total > 0
    spacing: 12
    topPadding: 24

    Item {
        x: 16
        width: posterRow.width - 32
        height: 32
        Text {
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - trailing.width - 12
            text: posterRow.row ? posterRow.row.title : ""
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 20 * Theme.textScale
            font.bold: true
            elide: Text.ElideRight
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            FocusableCard {
                width: 32
                height: 32
                borderRadius: 16
                tvMode: posterRow.tvMode
                onTap: posterRow.row.reorder()
                Accessible.name: L10n.tr.editOrder
                ToolTip.visible: hovered && !(AppContext && AppContext.tvMode)
                ToolTip.text: L10n.tr.editOrder
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue164"
                    color: "white"
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 20
                }
            }
            FocusableCard {
                id: seeAll
                width: seeAllText.implicitWidth + 8
                height: 32
                tvMode: posterRow.tvMode
                hoverHighlight: false
                activeNotifier: ActiveNotifier { id: linkActive }
                onTap: posterRow.row.seeAll()
                Accessible.name: L10n.tr.seeAll
                Text {
                    id: seeAllText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: L10n.tr.seeAll
                    color: linkActive.value ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                    font.weight: Font.DemiBold
                    font.underline: linkActive.value
                }
            }
        }
    }

    ListView {
        x: 16
        width: posterRow.width - 16
        height: posterRow.row ? posterRow.row.stripHeight(posterRow.wide) + 44 : 0
        orientation: ListView.Horizontal
        model: posterRow.row
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        delegate: Item {
            id: card
            required property int index
            required property string name
            required property string image
            required property bool live
            required property real rating
            width: posterRow.row.cardWidth(posterRow.wide) + 12
            height: ListView.view.height

            FocusableCard {
                id: art
                width: card.width - 12
                height: posterRow.row.stripHeight(posterRow.wide)
                tvMode: posterRow.tvMode
                hoverHighlight: false
                onTap: posterRow.row.activate(card.index)
                Accessible.name: card.name
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "#1c1c22"
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    width: parent.width - 12
                    visible: poster.status !== Image.Ready
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: card.name
                    color: Qt.rgba(1, 1, 1, 0.4)
                    font.family: Theme.bodyFont
                    font.pixelSize: 11
                }
                Image {
                    id: poster
                    anchors.fill: parent
                    anchors.margins: card.live ? 12 : 0
                    source: card.image
                    sourceSize.width: 240
                    sourceSize.height: 360
                    fillMode: card.live ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                    asynchronous: true
                    smooth: false
                    clip: true
                }
                RatingBadge {
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 6
                    rating: card.rating
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.top: art.bottom
                anchors.topMargin: 6
                width: art.width
                text: card.name
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
