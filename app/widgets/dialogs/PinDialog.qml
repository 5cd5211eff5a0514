import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The parental PIN input: verifying the device's PIN, or creating one in two steps.
// `finished(true)` when the PIN was right or the new one is stored; Escape, a tap outside
// or Cancel finish with false.
Popup {
    id: dialog

    property alias creating: pin.creating
    property bool answered: false
    signal finished(bool ok)

    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(380, (Overlay.overlay ? Overlay.overlay.width : 380) - 32)
    padding: 24

    onOpened: {
        answered = false
        pin.reset()
        field.text = ""
        field.forceActiveFocus()
    }
    onClosed: if (!answered) finished(false)

    PinDialogModel {
        id: pin
        onAccepted: {
            dialog.answered = true
            dialog.close()
            dialog.finished(true)
        }
        onClearField: field.text = ""
    }

    background: Rectangle {
        radius: 16
        color: "#1e1e22"
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    ColumnLayout {

        anchors.fill: parent
        spacing: 12

        PlainLabel {
            Layout.fillWidth: true
            text: pin.title
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.bold: true
            wrapMode: Text.Wrap
        }
        PlainLabel {
            Layout.fillWidth: true
            text: pin.subtitle
            color: Qt.rgba(1, 1, 1, 0.78)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            wrapMode: Text.Wrap
        }
        SecretTextField {
            id: field
            Layout.fillWidth: true
            horizontalAlignment: TextInput.AlignHCenter
            echoMode: TextInput.Password
            maximumLength: 4
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: "****"
            // The hint is only stars: the field is named by what the dialog asks.
            Accessible.name: pin.title
            font.pixelSize: 22 * Theme.textScale
            font.letterSpacing: 8
            onAccepted: pin.submit(text)
        }
        PlainLabel {
            Layout.fillWidth: true
            visible: pin.error.length > 0
            text: pin.error
            color: Theme.redAccent
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            ActionButton {
                text: L10n.tr.cancel
                onClicked: dialog.close()
            }
            ActionButton {
                text: L10n.tr.ok
                accent: true
                enabled: !pin.busy
                onClicked: pin.submit(field.text)
            }
        }
    }
}
