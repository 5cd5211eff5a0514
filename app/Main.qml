import QtQuick
import QtQuick.Controls.Material

// The application's first page until the root view takes over.
Rectangle {
    id: root
    color: "#160000"

    Text {
        anchors.centerIn: parent
        text: "Tivalo"
        color: "#FFFFFF"
        font.pixelSize: 56
        font.weight: Font.DemiBold
        font.letterSpacing: 2
    }
}
