import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// Guards a PIN-locked profile. `finished(true)` when the right PIN was typed or the PIN was
// removed through "forgot"; Escape or Cancel finish with false. A tap outside does not
// close it; the reset dialog closes on a tap outside as well as on Escape.
Popup {
    id: dialog

    property alias profileId: guard.profileId
    property bool answered: false
    signal finished(bool ok)

    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, (Overlay.overlay ? Overlay.overlay.width : 400) - 32)
    padding: 24

    function grant() {
        answered = true
        close()
        finished(true)
    }

    onOpened: {
        answered = false
        field.text = ""
        field.forceActiveFocus()
    }
    onClosed: if (!answered) finished(false)

    ProfilePinDialogModel {
        id: guard
        onGranted: dialog.grant()
        onClearField: field.text = ""
        onClearResetField: resetField.text = ""
        onResetDone: reset.close()
        onToastRequested: (kind, title, message) => ToastService.showSuccess(dialog, title, message)
    }

    background: Rectangle {
        radius: 16
        color: "#1e1e22"
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    ColumnLayout {

        anchors.fill: parent
        spacing: 12

        RowLayout {
            spacing: 14
            AvatarCircle {
                size: 56
                glyph: guard.glyph
                tone: guard.avatarColor
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: guard.name
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.bold: true
                elide: Text.ElideRight
            }
        }
        RowLayout {
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: "\ue897" // lock
                color: "white"
                font.family: Theme.avatarFont
                Accessible.ignored: true
                font.pixelSize: 18
            }
            PlainLabel {
                Layout.fillWidth: true
                text: L10n.tr.enterProfilePin
                color: Qt.rgba(1, 1, 1, 0.85)
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            Layout.fillWidth: true
            SecretTextField {
                id: field
                Layout.fillWidth: true
                echoMode: shown.checked ? TextInput.Normal : TextInput.Password
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                placeholderText: L10n.tr.enterPinOrPassword
                onAccepted: guard.submit(text)
            }
            EyeButton {
                id: shown
            }
        }
        PlainLabel {
            Layout.fillWidth: true
            visible: guard.error.length > 0
            text: guard.error
            color: Theme.redAccent
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            wrapMode: Text.Wrap
        }
        ActionButton {
            Layout.alignment: Qt.AlignRight
            text: L10n.tr.forgotPin
            onClicked: {
                guard.openReset()
                reset.open()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            ActionButton {
                text: L10n.tr.cancel2
                onClicked: dialog.close()
            }
            ActionButton {
                text: L10n.tr.ok
                accent: true
                onClicked: guard.submit(field.text)
            }
        }
    }

    Popup {
        id: reset

        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        padding: 24
        onOpened: {
            resetField.text = ""
            resetField.forceActiveFocus()
        }
        onClosed: if (dialog.opened && !dialog.answered) field.forceActiveFocus()

        background: Rectangle {
            radius: 16
            color: "#24242a"
            border.color: Qt.rgba(1, 1, 1, 0.14)
        }

        ColumnLayout {

            anchors.fill: parent
            spacing: 12
            PlainLabel {
                Layout.fillWidth: true
                text: L10n.tr.resetProfilePin
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.bold: true
                wrapMode: Text.Wrap
            }
            PlainLabel {
                Layout.fillWidth: true
                text: guard.resetLine
                color: Qt.rgba(1, 1, 1, 0.8)
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                SecretTextField {
                    id: resetField
                    Layout.fillWidth: true
                    echoMode: resetShown.checked ? TextInput.Normal : TextInput.Password
                    placeholderText: L10n.tr.accountPassword
                    enabled: !guard.resetBusy
                    onAccepted: guard.submitReset(text)
                }
                EyeButton {
                    id: resetShown
                }
            }
            PlainLabel {
                Layout.fillWidth: true
                visible: guard.resetError.length > 0
                text: guard.resetError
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
                    text: L10n.tr.cancel2
                    enabled: !guard.resetBusy
                    onClicked: reset.close()
                }
                ActionButton {
                    text: guard.resetBusy ? "" : L10n.tr.ok
                    accent: true
                    enabled: !guard.resetBusy
                    onClicked: guard.submitReset(resetField.text)
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        running: guard.resetBusy
                        visible: running
                    }
                }
            }
        }
    }

    // Shows or hides what was typed.
    component EyeButton: AbstractButton {
        id: eye
        checkable: true
        Accessible.name: L10n.tr.showHide
        implicitWidth: 40
        implicitHeight: 40
        focusPolicy: Qt.StrongFocus
        contentItem: Text {
            textFormat: Text.PlainText
            text: eye.checked ? "\ue8f5" : "\ue8f4" // visibility_off / visibility
            color: "white"
            font.family: Theme.avatarFont
            Accessible.ignored: true
            font.pixelSize: 22
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: "transparent"
            border.width: eye.activeFocus ? 2 : 0
            border.color: "white"
        }
    }
}
