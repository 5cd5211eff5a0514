import QtQuick
import Tivalo

// The backup password: once to open a backup, twice (at least 12 characters) to create
// one. Cancel answers no password; Save checks the fields (`BackupPasswordModel`).
DialogFrame {
    id: dialog

    property BackupPasswordModel model: BackupPasswordModel {}
    property bool tvMode: false

    heading: L10n.tr.secureBackupPassword
    onBackRequested: dialog.model.cancel()
    onOutsideTapped: dialog.model.cancel()

    function save() {
        dialog.model.submit(passwordField.text, confirmField.text)
    }
    // The dialog is kept between questions (a backup's, then a restore's): each one starts
    // with empty fields, no refusal, and the keyboard in the first field, so an earlier
    // password is neither shown again nor added to.
    onVisibleChanged: {
        if (!visible)
            return
        passwordField.text = ""
        confirmField.text = ""
        dialog.model.clearError()
        passwordField.input.forceActiveFocus()
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: dialog.model.helpText
        color: Qt.rgba(1, 1, 1, 0.8)
        font.family: Theme.bodyFont
        font.pixelSize: 14 * Theme.textScale
        lineHeight: 1.3
        wrapMode: Text.Wrap
    }

    PasswordField {
        id: passwordField
        width: parent.width
        label: L10n.tr.password
        error: dialog.model.errorText.length > 0
        input.focus: true
        input.onAccepted: dialog.model.confirm ? confirmField.input.forceActiveFocus() : dialog.save()
        input.KeyNavigation.down: dialog.model.confirm ? confirmField.input : saveButton
    }

    PasswordField {
        id: confirmField
        width: parent.width
        visible: dialog.model.confirm
        label: L10n.tr.secureConfirmPassword
        error: dialog.model.errorText.length > 0
        input.onAccepted: dialog.save()
        input.KeyNavigation.up: passwordField.input
        input.KeyNavigation.down: saveButton
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        visible: text.length > 0
        text: dialog.model.errorText
        color: Qt.lighter(Theme.redAccent, 1.2)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        wrapMode: Text.Wrap
    }

    Row {
        anchors.right: parent.right
        spacing: 12

        DialogButton {
            id: cancelButton
            label: L10n.tr.cancel
            tvMode: dialog.tvMode
            onTap: dialog.model.cancel()
            KeyNavigation.right: saveButton
        }
        DialogButton {
            id: saveButton
            primary: true
            label: L10n.tr.save2
            tvMode: dialog.tvMode
            onTap: dialog.save()
            KeyNavigation.left: cancelButton
        }
    }
}
