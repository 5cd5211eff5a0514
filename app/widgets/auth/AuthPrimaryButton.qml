import QtQuick
import Tivalo

// The full-width action of the sign-in screens: a diagonal red gradient with a red glow and
// the label in bold white. It has no disabled look: the screens put a spinner in its place
// while they wait.
FocusableCard {
    id: button

    property string label

    implicitHeight: 54
    borderRadius: 16
    hoverHighlight: true
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        radius: 16
        color: Qt.rgba(Theme.redAccent.r, Theme.redAccent.g, Theme.redAccent.b, 0.3)
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.brandRedLight }
            GradientStop { position: 1; color: Theme.brandRedDark }
        }
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: button.label
        color: "white"
        font.family: Theme.bodyFont
        font.pixelSize: 16 * Theme.textScale
        font.bold: true
        Accessible.ignored: true
    }
}
