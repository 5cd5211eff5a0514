import QtQuick
import QtQuick.Controls
import Tivalo

// One titled row of channel cards: the title on the left, an optional reorder button and the
// see-all pill on the right, and a lazily built horizontal strip of cards.
Item {
    id: row

    property ChannelRowModel cards
    property string title: cards ? cards.label : ""
    property string headerIcon
    property color headerIconColor: "white"
    property bool reorderable: true
    property string orderTip
    property int cardExtent: 124
    property int stripHeight: 150
    property int artSize: 96
    property bool tvMode: false

    implicitHeight: 44 + stripHeight

    Row {
        id: header
        x: 16
        width: parent.width - 32
        height: 40
        spacing: 8

        Text {
            textFormat: Text.PlainText
            visible: row.headerIcon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: row.headerIcon
            color: row.headerIconColor
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 20
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: header.width - (row.headerIcon.length > 0 ? 28 : 0) - actions.width - 8
            text: row.title
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 18 * Theme.textScale
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            FocusableCard {
                visible: row.reorderable
                width: 36
                height: 36
                borderRadius: 18
                tvMode: row.tvMode
                onTap: row.cards.reorder()
                Accessible.name: row.orderTip.length > 0 ? row.orderTip : L10n.tr.editOrder
                ToolTip.visible: hovered && row.orderTip.length > 0 && !(AppContext && AppContext.tvMode)
                ToolTip.text: row.orderTip

                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue8d5" // swap_vert
                    color: Qt.rgba(1, 1, 1, 0.8)
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 20
                }
            }
            SeeAllButton {
                tvMode: row.tvMode
                onTap: row.cards.seeAll()
            }
        }
    }

    ListView {
        id: strip
        y: 44
        x: 16
        width: parent.width - 16
        height: row.stripHeight
        orientation: ListView.Horizontal
        model: row.cards
        spacing: 0
        clip: true
        cacheBuffer: row.cardExtent * 2
        boundsBehavior: Flickable.DragAndOvershootBounds
        // A row reused for another category keeps its cards and only changes what they show.
        reuseItems: true

        delegate: LiveChannelCard {
            required property int index
            required property string name
            required property string image
            required property int number
            required property bool rec
            required property bool favorite
            width: row.cardExtent
            height: row.stripHeight
            artSize: row.artSize
            tvMode: row.tvMode
            channelName: name
            imageSource: image
            channelNumber: number
            recording: rec
            isFavorite: favorite
            onTap: row.cards.activate(index)
            onLongPress: row.cards.showActions(index)
        }
    }
}
