import QtQuick
import Tivalo

// An obscured text field with its label above it; the frame turns white while it has focus
// and red when `error` is set.
Column {
    id: field

    property string label
    property bool error: false
    property alias text: input.text
    property alias input: input

    spacing: 6

    Text {
        textFormat: Text.PlainText
        text: field.label
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
    }

    Rectangle {
        width: field.width
        height: 44
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.06)
        border.width: input.activeFocus ? 2 : 1
        border.color: field.error ? Theme.redAccent : input.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.2)

        TextInput {
            id: input
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            verticalAlignment: TextInput.AlignVCenter
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            color: "white"
            selectionColor: Theme.redAccent
            font.family: Theme.bodyFont
            font.pixelSize: 16 * Theme.textScale
            clip: true
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label
        }
    }
}
