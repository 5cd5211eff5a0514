import QtQuick
import Tivalo

// A small rating pill: the rating with one decimal in the interface language's number form
// ("7,5" in Turkish). A rating of 0 or below takes no room at all.
Rectangle {
    id: badge

    property real rating: 0
    readonly property bool shown: Artwork.ratingShown(rating)

    visible: shown
    implicitWidth: shown ? label.implicitWidth + 12 : 0
    implicitHeight: shown ? label.implicitHeight + 4 : 0
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.6)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: Artwork.ratingText(badge.rating, L10n.languageCode)
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 11 * Theme.textScale
        font.bold: true
    }
}
