import QtQuick
import Tivalo

// The text field of PINs and passwords: looks as FormTextField does, with the typed
// characters hidden unless `echoMode` says otherwise. It is a TextInput rather than a Quick
// Controls TextField because a TextField in password mode gives screen readers no name at
// all, whatever its Accessible.name says; a TextInput keeps the name and still tells the
// reader, from its echo mode, that it holds a password. (Setting Accessible.passwordEdit
// by hand drops the name as well.)
TextInput {
    id: field

    property string placeholderText

    // About FormTextField's 48 pixels at the usual text size (the height follows the text).
    topPadding: 14
    bottomPadding: 14
    leftPadding: 14
    rightPadding: 14
    verticalAlignment: TextInput.AlignVCenter
    echoMode: TextInput.Password
    passwordCharacter: "\u2022"
    color: "white"
    selectionColor: "#b30f1e"
    selectedTextColor: "white"
    selectByMouse: true
    activeFocusOnTab: true
    clip: true
    font.family: Theme.bodyFont
    font.pixelSize: 15 * Theme.textScale

    Accessible.role: Accessible.EditableText
    // Screen readers name the field by its hint.
    Accessible.name: placeholderText
    Accessible.focusable: true

    Rectangle {
        z: -1
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.3)
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.14)
    }

    Text {
        anchors.fill: parent
        leftPadding: field.leftPadding
        rightPadding: field.rightPadding
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: field.horizontalAlignment
        visible: field.text.length === 0 && field.preeditText.length === 0
        textFormat: Text.PlainText
        text: field.placeholderText
        // White at 60 % over the fill reads at about 7:1.
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: field.font.pixelSize
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
