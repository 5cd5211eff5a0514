import QtQuick
import Tivalo

// The full-page loading content: the pulsing logo, a title, a line of explanation and
// the endless progress bar, centred on the page. Callers pass localized texts.
Item {
    id: screen

    property string title
    property string subtitle

    // Screen readers announce the wait by its title.
    Accessible.role: Accessible.ProgressBar
    Accessible.name: title

    Column {
        anchors.centerIn: parent
        width: screen.width

        PulsingLogo {
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Item { width: 1; height: 32 }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: screen.title
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.bold: true
            wrapMode: Text.Wrap
        }

        Item { width: 1; height: 12 }

        Text {
            textFormat: Text.PlainText
            x: 40
            width: parent.width - 80
            horizontalAlignment: Text.AlignHCenter
            text: screen.subtitle
            color: Qt.rgba(1, 1, 1, 0.54)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            wrapMode: Text.Wrap
        }

        Item { width: 1; height: 40 }

        BrandProgressBar {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
        }
    }
}
