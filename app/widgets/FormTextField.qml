import QtQuick
import QtQuick.Controls
import Tivalo

// The text field of the profile, PIN and playlist forms: white text on a dark fill and a
// white frame while it has the keyboard focus, the same in every Quick Controls style (the
// platform's default one drew a focused field as a white box under the white text).
TextField {
    id: field

    implicitHeight: 48
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    // The hint and the text start at the left in every language, Arabic included, as the
    // program lays every language out from left to right.
    horizontalAlignment: TextInput.AlignLeft
    color: "white"
    // White at 60 % over the fill reads at about 7:1.
    placeholderTextColor: Qt.rgba(1, 1, 1, 0.6)
    // Screen readers name the field by its hint.
    Accessible.name: placeholderText
    selectionColor: "#b30f1e"
    selectedTextColor: "white"
    font.family: Theme.bodyFont
    font.pixelSize: 15 * Theme.textScale

    background: Rectangle {
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.3)
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.14)
    }
}
