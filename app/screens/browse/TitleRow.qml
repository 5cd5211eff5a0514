import QtQuick
import Tivalo

// One row of the movies and series tabs: its title, then the cards. In the fixed layout
// (TV mode, or a window at least 900 wide) eight equal slots, the eighth the see-all card
// when the row has more than seven titles; otherwise a scrolling strip of the cards and,
// after them, the see-all card.
Item {
    id: row

    property TitleRowModel cards
    property bool fixedLayout: true
    property int stripHeight: 260
    property int cardWidth: 160
    property bool tvMode: false

    implicitHeight: 40 + stripHeight + 16

    // The shade under the cards' names, shared by all the row's cards.
    Gradient {
        id: rowShade
        GradientStop { position: 0.0; color: "transparent" }
        GradientStop { position: 1.0; color: Theme.page }
    }

    PlainLabel {
        x: 16
        width: parent.width - 32
        height: 36
        verticalAlignment: Text.AlignVCenter
        text: row.cards ? row.cards.label : ""
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 18 * Theme.textScale
        font.bold: true
        elide: Text.ElideRight
        maximumLineCount: 1
        // A screen reader reads the row's title before its cards.
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Component {
        id: seeAllCard
        FocusableCard {
            borderRadius: 8
            tvMode: row.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: L10n.tr.seeAll
            onTap: row.cards.seeAll()
            Rectangle {
                anchors.fill: parent
                anchors.bottomMargin: 6 + (row.tvMode ? 14.4 : 19.2)
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.06)
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "\ue9b0" // grid_view
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.family: Theme.iconFont
                        Accessible.ignored: true
                        font.pixelSize: 28
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: L10n.tr.seeAll
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                    }
                }
            }
        }
    }

    // Eight fixed slots, each card placed at its slot (no positioner: the slots never move).
    // The seven card slots are made once per row and read their titles from `cards`: a row
    // that the tab's list reuses for another category keeps its cards and only rebinds them.
    Item {
        id: fixedSlots
        visible: row.fixedLayout
        y: 40
        x: 16
        width: parent.width - 32
        height: row.stripHeight
        readonly property real spacing: 10
        readonly property real slotWidth: (width - 7 * spacing) / 8
        Repeater {
            model: row.fixedLayout ? 7 : 0
            delegate: TitleCard {
                id: slotCard
                required property int index
                readonly property bool filled: row.cards !== null && slotCard.index < row.cards.count
                // Each card binding reads the row's revision, so that it is read again when
                // the row's titles are (a rename, a favourite, a picture): `filled` alone stays
                // true and would not tell them.
                readonly property int revision: row.cards !== null ? row.cards.revision : -1
                x: index * (fixedSlots.slotWidth + fixedSlots.spacing)
                width: fixedSlots.slotWidth
                height: row.stripHeight
                visible: filled
                tvMode: row.tvMode
                titleName: filled && revision >= 0 ? row.cards.nameAt(slotCard.index) : ""
                imageSource: filled && revision >= 0 ? row.cards.imageAt(slotCard.index) : ""
                isFavorite: filled && revision >= 0 && row.cards.favoriteAt(slotCard.index)
                ratingLabel: filled && revision >= 0 ? row.cards.ratingAt(slotCard.index) : ""
                nameShade: rowShade
                onTap: row.cards.activate(slotCard.index)
                onLongPress: row.cards.showActions(slotCard.index)
            }
        }
        Loader {
            active: row.fixedLayout && row.cards !== null && row.cards.hasSeeAll
            x: 7 * (fixedSlots.slotWidth + fixedSlots.spacing)
            width: fixedSlots.slotWidth
            height: row.stripHeight
            sourceComponent: seeAllCard
        }
    }

    // A scrolling strip, made only for narrow windows: in the fixed layout a row is created
    // without a list view (and its see-all footer) it would never show.
    Loader {
        active: !row.fixedLayout
        y: 40
        x: 16
        width: parent.width - 16
        height: row.stripHeight
        sourceComponent: ListView {
            orientation: ListView.Horizontal
            model: row.cards
            spacing: 10
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds
            delegate: TitleCard {
                required property int index
                required property string name
                required property string image
                required property bool favorite
                required property string rating
                width: row.cardWidth
                height: row.stripHeight
                tvMode: row.tvMode
                titleName: name
                imageSource: image
                isFavorite: favorite
                ratingLabel: rating
                nameShade: rowShade
                onTap: row.cards.activate(index)
                onLongPress: row.cards.showActions(index)
            }
            footer: Item {
                width: row.cards !== null && row.cards.hasSeeAll ? row.cardWidth + 10 : 0
                height: row.stripHeight
                Loader {
                    active: row.cards !== null && row.cards.hasSeeAll
                    x: 10
                    width: row.cardWidth
                    height: row.stripHeight
                    sourceComponent: seeAllCard
                }
            }
        }
    }
}
