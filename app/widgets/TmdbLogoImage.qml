import QtQuick
import Tivalo

// A title's TMDB logo, tinted white when it is dark, or the title as text when it has no
// logo (or the logo cannot be shown). With the logos' tones known the logo shows in the
// first frame; otherwise nothing shows until they are measured.
Item {
    id: root

    property var logos: []
    property string originalLanguage
    property string title
    property bool centred: true
    property real fontSize: 24

    TmdbLogoImageModel {
        id: choice
        logos: root.logos
        originalLanguage: root.originalLanguage
    }

    ContentImage {
        id: logo
        anchors.fill: parent
        visible: choice.state === TmdbLogoImageModel.Logo && !failed
        imageUrl: choice.logoUrl
        tintWhite: choice.tintWhite
        fit: Image.PreserveAspectFit
        memCacheHeight: 300
        fadeInDuration: 500
        fadeOutDuration: 1000
        filterQuality: ContentImage.Low
        horizontalAlignment: root.centred ? Image.AlignHCenter : Image.AlignLeft
        verticalAlignment: root.centred ? Image.AlignVCenter : Image.AlignTop
        Accessible.role: Accessible.Graphic
        Accessible.name: root.title
    }

    Text {
        id: fallback
        textFormat: Text.PlainText
        anchors.fill: parent
        anchors.leftMargin: root.centred ? 16 : 0
        anchors.rightMargin: root.centred ? 16 : 0
        visible: choice.state === TmdbLogoImageModel.Fallback || logo.failed
        text: root.title
        color: "white"
        font.family: Theme.titleFont
        font.pixelSize: root.fontSize
        font.weight: Font.Bold
        horizontalAlignment: root.centred ? Text.AlignHCenter : Text.AlignLeft
        verticalAlignment: root.centred ? Text.AlignVCenter : Text.AlignTop
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
