import QtQuick
import Tivalo

// One channel card: the art box with the logo, the number or REC corner and the heart, and
// the channel's name under it.
Item {
    id: card

    property string channelName
    property string imageSource
    property int channelNumber
    property bool recording
    property bool isFavorite
    property int artSize: 96
    property bool tvMode: false
    signal tap()
    // A long press, a held select key or a right click: the channel's action sheet.
    signal longPress()

    FocusableCard {
        id: art
        anchors.horizontalCenter: parent.horizontalCenter
        width: card.artSize
        height: card.artSize
        borderRadius: 12
        tvMode: card.tvMode
        tvRedTint: true
        hoverHighlight: false
        Accessible.name: card.channelName
        onTap: card.tap()
        onLongPress: card.longPress()

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "#1c1c22"
        }
        Image {
            id: logo
            anchors.fill: parent
            anchors.margins: 10
            source: card.imageSource
            sourceSize.width: 260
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
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: logo.status !== Image.Ready
            text: "\ue333" // tv
            color: Qt.rgba(1, 1, 1, 0.35)
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: card.artSize * 0.35
        }
        // The corner: REC (after a red dot) while recording, else the number.
        Rectangle {
            visible: card.recording || card.channelNumber > 0
            x: 4
            y: 4
            width: corner.implicitWidth + 10
            height: 18
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.7)
            Text {
                id: corner
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: card.recording ? "\u25cf " + L10n.tr.rec : card.channelNumber
                color: card.recording ? Theme.redAccent : "white"
                font.family: Theme.bodyFont
                font.pixelSize: 10
                font.bold: true
            }
        }
        // Made only for favourites: most cards carry no heart.
        Loader {
            active: card.isFavorite
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            sourceComponent: FavoriteBadge { size: 13 }
        }
    }

    Text {
        textFormat: Text.PlainText
        anchors.top: art.bottom
        anchors.topMargin: 6
        width: card.width - 8
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        text: card.channelName
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 12 * Theme.textScale
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
