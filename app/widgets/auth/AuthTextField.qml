import QtQuick
import Tivalo

// The text field of the sign-in screens: a filled rounded field with its icon in front, an
// accent-red frame while it has the focus, and the hint as placeholder. Enter moves on to
// `nextField` when it has one, else runs `submitted`. Arrow down and up move to the next
// and previous control (only on a key press, so typing, Tab and Enter behave as usual);
// inside a TV text gate (`inGate`) the gate moves the focus instead. It is a TextInput, as
// SecretTextField is: a Quick Controls field in password mode gives screen readers no name.
TextInput {
    id: field

    property string placeholderText

    property string icon
    property bool isPassword: false
    property Item nextField: null
    property bool inGate: false
    signal submitted()

    // About 52 pixels at the usual text size (the height follows the text).
    leftPadding: 46
    rightPadding: 14
    topPadding: 16
    bottomPadding: 16
    verticalAlignment: TextInput.AlignVCenter
    color: "white"
    clip: true
    selectByMouse: true
    activeFocusOnTab: true
    Accessible.role: Accessible.EditableText
    // Screen readers name the field by its hint.
    Accessible.name: placeholderText
    Accessible.focusable: true
    selectionColor: "#b30f1e"
    selectedTextColor: "white"
    font.family: Theme.bodyFont
    font.pixelSize: 15 * Theme.textScale
    echoMode: isPassword ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: isPassword ? (Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                 : Qt.ImhNoAutoUppercase
    EnterKey.type: nextField ? Qt.EnterKeyNext : Qt.EnterKeyDone

    function submit() {
        if (field.inGate)
            field.focus = false
        if (field.nextField) {
            if (!field.inGate)
                field.nextField.forceActiveFocus(Qt.TabFocusReason)
        } else {
            field.submitted()
        }
    }

    onAccepted: submit()

    Keys.onPressed: (event) => {
        if (field.inGate || event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            const next = field.nextItemInFocusChain(event.key === Qt.Key_Down)
            if (next) {
                next.forceActiveFocus(event.key === Qt.Key_Down ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                event.accepted = true
            }
        }
    }

    Rectangle {
        z: -1
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.06)
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.14)

        Text {
            textFormat: Text.PlainText
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            text: field.icon
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.iconFont
            font.pixelSize: 20
            Accessible.ignored: true
        }
    }

    PlainLabel {
        anchors.fill: parent
        leftPadding: field.leftPadding
        rightPadding: field.rightPadding
        verticalAlignment: Text.AlignVCenter
        visible: field.text.length === 0 && field.preeditText.length === 0
        text: field.placeholderText
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: field.font.pixelSize
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
