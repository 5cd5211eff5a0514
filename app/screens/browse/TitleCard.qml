import QtQuick
import Tivalo

// One poster card of the movies and series tabs: the picture (or the name when there is
// none), the heart of a favourite, the rating, and the name over a gradient at the bottom.
FocusableCard {
    id: card

    property string titleName
    property string imageSource
    property bool isFavorite
    property string ratingLabel
    // The shade under the name, one Gradient shared by the cards of a row: a card made while
    // the list scrolls then creates no gradient and stops of its own.
    property Gradient nameShade

    // A poster's shape when no row sizes it: the children fill the card, so the card's size
    // cannot come from them.
    implicitWidth: 120
    implicitHeight: 180
    borderRadius: 8
    tvRedTint: true
    hoverHighlight: false
    Accessible.name: titleName

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "#1c1c22"
    }
    Image {
        id: poster
        anchors.fill: parent
        source: card.imageSource
        sourceSize.width: 240
        sourceSize.height: 360
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: true
        smooth: true
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity {
            enabled: !card.tvMode
            NumberAnimation { duration: 200 }
        }
    }
    // The name stands in for a picture that failed or that the title lacks; it is laid
    // out only then, not for every card while its picture loads.
    Text {
        readonly property bool shown: poster.status === Image.Error || poster.status === Image.Null
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: parent.width - 12
        visible: shown
        text: shown ? card.titleName : ""
        color: Qt.rgba(1, 1, 1, 0.45)
        font.family: Theme.bodyFont
        font.pixelSize: 11 * Theme.textScale
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
    }
    Loader {
        active: card.isFavorite
        x: 6
        y: 6
        sourceComponent: FavoriteBadge { size: 14 }
    }
    // The rating badge is made only for a card that has a rating.
    Loader {
        active: card.ratingLabel.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 6
        y: 6
        sourceComponent: Rectangle {
            width: ratingText.implicitWidth + 10
            height: 18
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.7)
            Text {
                id: ratingText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\u2605 " + card.ratingLabel
                color: "#ffc107"
                font.family: Theme.bodyFont
                font.pixelSize: 10
                font.bold: true
            }
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: nameText.implicitHeight + 16
        radius: 8
        color: "transparent"
        gradient: card.nameShade
        Text {
            id: nameText
            textFormat: Text.PlainText
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            x: 6
            width: parent.width - 12
            text: card.titleName
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: card.tvMode ? 2 : 4
            elide: Text.ElideRight
        }
    }
}
