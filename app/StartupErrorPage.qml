import QtQuick
import Tivalo

// The bare page shown instead of the application when start-up cannot go on: black, in
// the body face, one centred text and, smaller below it, what the user can check (the
// data folder and the kind of failure), when known. On a TV it is laid out on the TV
// pages' canvas, so its texts have their ten-foot size.
Rectangle {
    id: page
    property string message
    property string details
    color: "#000000"

    TvCanvas {
        tvMode: AppContext.tvMode

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 720)
            spacing: 20

            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: page.message
                color: "#FFFFFF"
                font.family: Theme.bodyFont
                font.pixelSize: 16
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }

            Text {
                textFormat: Text.PlainText
                width: parent.width
                visible: page.details.length > 0
                text: page.details
                color: "#B3FFFFFF"
                font.family: Theme.bodyFont
                font.pixelSize: 13
                lineHeight: 1.3
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
