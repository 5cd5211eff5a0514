import QtQuick
import Tivalo

// A channel's logo in the guide (the channel column, the information panel, the search
// results), fitted into its box, with the dim television icon in its place both when the
// channel has no logo and when its picture cannot be loaded.
Item {
    id: box

    property string logo
    property int memCacheWidth: 0
    property bool tvMode: false
    // The picture's inset on every side of the box.
    property real inset: 0
    // The icon's size without a logo and in place of one that failed.
    property int glyphSize: 28
    property int errorGlyphSize: 24

    ContentImage {
        anchors.fill: parent
        anchors.margins: box.inset
        visible: box.logo !== ""
        imageUrl: box.logo
        fit: Image.PreserveAspectFit
        memCacheWidth: box.memCacheWidth
        fadeInDuration: box.tvMode ? 0 : 200
        filterQuality: ContentImage.Low
        errorWidget: Component {
            Item {
                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: "\ue333"
                    font.family: Theme.iconFont
                    font.pixelSize: box.errorGlyphSize
                    color: Qt.rgba(1, 1, 1, 0.35)
                    Accessible.ignored: true
                }
            }
        }
    }
    Text {
        anchors.centerIn: parent
        visible: box.logo === ""
        textFormat: Text.PlainText
        text: "\ue333"
        font.family: Theme.iconFont
        font.pixelSize: box.glyphSize
        color: Qt.rgba(1, 1, 1, 0.35)
        Accessible.ignored: true
    }
}
