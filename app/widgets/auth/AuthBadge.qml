import QtQuick
import Tivalo

// The round badge above the registration and reset forms: an icon on a red disc.
Rectangle {
    id: badge

    property string icon

    implicitWidth: 84
    implicitHeight: 84
    radius: width / 2
    gradient: Gradient {
        GradientStop { position: 0; color: Theme.brandRedLight }
        GradientStop { position: 1; color: Theme.brandRedDark }
    }
    Accessible.ignored: true

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: badge.icon
        color: "white"
        font.family: Theme.iconFont
        font.pixelSize: 40
    }
}
