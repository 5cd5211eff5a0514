import QtQuick
import Tivalo

// The person page's biography: the heading, the text in five lines at most until it is
// expanded, and the More / Show less button (shown even when the text fits).
Column {
    id: bio

    property ActorModel actor
    property bool tvMode: false

    visible: bio.actor.biography.length > 0
    spacing: 10

    Text {
        textFormat: Text.PlainText
        text: L10n.tr.biography
        color: Qt.rgba(1, 1, 1, 0.54)
        font.family: Theme.bodyFont
        font.pixelSize: 12 * Theme.textScale
        font.bold: true
        font.letterSpacing: L10n.letterSpacing(text, 1.2)
    }
    Text {
        objectName: "actor_biography"
        textFormat: Text.PlainText
        width: bio.width
        text: bio.actor.biography
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 14 * Theme.textScale
        lineHeight: 1.5
        wrapMode: Text.Wrap
        maximumLineCount: bio.actor.biographyExpanded ? 100000 : 5
        elide: Text.ElideRight
    }
    FocusableCard {
        objectName: "actor_more"
        width: moreLabel.implicitWidth + 16
        height: 32
        borderRadius: 8
        tvMode: bio.tvMode
        tvRedTint: true
        hoverHighlight: false
        Accessible.name: moreLabel.text
        onTap: bio.actor.toggleBiography()
        Text {
            id: moreLabel
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: bio.actor.biographyExpanded ? L10n.tr.showLess : L10n.tr.more
            color: Theme.redAccent
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            font.bold: true
        }
    }
}
