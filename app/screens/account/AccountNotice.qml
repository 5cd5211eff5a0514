import QtQuick
import Tivalo

// The brand page of the account screens: the logo, a title and a line of explanation,
// centred over the brand backdrop.
BrandLoadingBackdrop {
    id: notice

    property string title
    property string subtitle

    Column {
        anchors.centerIn: parent
        width: Math.min(notice.width - 80, 520)
        spacing: 0

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            source: "qrc:/assets/icon/foreground.png"
            sourceSize.width: 192
            sourceSize.height: 192
            fillMode: Image.PreserveAspectFit
            smooth: true
        }

        Item { width: 1; height: 28 }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.title
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 28 * Theme.textScale
            font.bold: true
            wrapMode: Text.Wrap
        }

        Item { width: 1; height: 12 }

        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.subtitle
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            lineHeight: 1.3
            wrapMode: Text.Wrap
        }
    }
}
