import QtQuick
import Tivalo

// Any picture of the application: one of its own demo pictures ("assets/demo/..."), an SVG
// (drawn at the box's size) or a network picture, always through the image cache and its
// provider, decoded at `memCacheWidth` x `memCacheHeight` (0: free). While it loads the
// `placeholder` shows, when it cannot be shown the `errorWidget`; both are components that
// may read `imageUrl`.
Item {
    id: root

    enum Quality { Low, Medium, High }

    property string imageUrl
    property int fit: Image.PreserveAspectCrop
    property int memCacheWidth: 0
    property int memCacheHeight: 0
    property int fadeInDuration: 0
    property int fadeOutDuration: 0
    property int filterQuality: ContentImage.Medium
    property int horizontalAlignment: Image.AlignHCenter
    property int verticalAlignment: Image.AlignVCenter
    property bool tintWhite: false
    property Component placeholder: null
    property Component errorWidget: null

    readonly property string source: Artwork.contentSource(imageUrl, tintWhite)
    readonly property bool svg: Artwork.isSvg(imageUrl)
    readonly property int status: picture.status
    readonly property bool failed: picture.status === Image.Error
        || (imageUrl.length > 0 && source.length === 0)

    Image {
        id: picture
        anchors.fill: parent
        source: root.source
        fillMode: root.fit
        horizontalAlignment: root.horizontalAlignment
        verticalAlignment: root.verticalAlignment
        asynchronous: true
        cache: true
        smooth: root.filterQuality !== ContentImage.Low
        mipmap: root.filterQuality === ContentImage.High
        // A vector picture is drawn for its box; a raster one decoded at the cache size.
        sourceSize.width: root.svg ? Math.ceil(root.width) : root.memCacheWidth
        sourceSize.height: root.svg ? Math.ceil(root.height) : root.memCacheHeight
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity {
            enabled: root.fadeInDuration > 0
            NumberAnimation { duration: picture.opacity > 0 ? root.fadeOutDuration : root.fadeInDuration }
        }
    }

    Loader {
        anchors.fill: parent
        active: root.placeholder !== null && picture.status === Image.Loading
        sourceComponent: root.placeholder
    }
    Loader {
        anchors.fill: parent
        active: root.errorWidget !== null && root.failed
        sourceComponent: root.errorWidget
    }
}
