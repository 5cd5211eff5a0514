import QtQuick

// The bare page shown instead of the application when its stores cannot be opened:
// no theme, one centred text.
Rectangle {
    id: page
    property string message
    color: "#000000"

    Text {
        anchors.fill: parent
        anchors.margins: 32
        text: page.message
        color: "#FFFFFF"
        font.pixelSize: 16
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
