import QtQuick
import QtQuick.Controls
import Tivalo

// A title's poster card picture: TMDB's poster of `content` (else its backdrop, else the
// item's own `url`), decoded at 240 x 360; a dark placeholder naming the title while there
// is none or it fails. TV mode: low filtering, no fades, no spinner.
Item {
    id: root

    property var content
    property string url
    property int fit: Image.PreserveAspectCrop
    property string posterSize: "w342"
    property bool tvMode: false

    TmdbOptimizedImageModel {
        id: poster
        content: root.content
        url: root.url
        posterSize: root.posterSize
    }

    ContentImage {
        id: picture
        anchors.fill: parent
        visible: poster.source.length > 0
        imageUrl: poster.source.length > 0 ? poster.bestUrl : ""
        fit: root.fit
        memCacheWidth: poster.isAsset ? 0 : 240
        memCacheHeight: poster.isAsset ? 0 : 360
        filterQuality: root.tvMode ? ContentImage.Low : ContentImage.Medium
        fadeInDuration: root.tvMode || poster.isAsset ? 0 : 200
        placeholder: root.tvMode ? null : loading
        errorWidget: placeholderBox
    }

    Loader {
        anchors.fill: parent
        active: poster.source.length === 0
        sourceComponent: placeholderBox
    }

    Component {
        id: loading
        Rectangle {
            color: "#1c1c20"
            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                running: true
            }
        }
    }

    Component {
        id: placeholderBox
        Rectangle {
            color: "#1c1c20"
            Column {
                anchors.centerIn: parent
                width: parent.width - 16
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\ue02c" // movie
                    color: Qt.rgba(1, 1, 1, 0.4)
                    font.family: Theme.iconFont
                    font.pixelSize: 32
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: poster.placeholderTitle
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.bodyFont
                    font.pixelSize: 10 * Theme.textScale
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
    }
}
