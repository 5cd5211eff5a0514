import QtQuick
import Tivalo

// "Back to live" while a live channel is paused: a faint red pill with a red outline,
// solid red with a white outline while focused.
FocusableCard {
    id: pill

    property string label
    property string focusName: "backToLive"

    objectName: "backToLive"
    implicitWidth: row.implicitWidth + 28
    implicitHeight: 38
    width: implicitWidth
    height: implicitHeight
    borderRadius: 19
    activeNotifier: ActiveNotifier { id: lit }
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: lit.value ? Theme.redAccent : Qt.rgba(Theme.redAccent.r, Theme.redAccent.g, Theme.redAccent.b, 0.2)
        border.width: 1.5
        border.color: lit.value ? "white" : Theme.redAccent
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue01f"
            color: "white"
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 20
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: pill.label
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
