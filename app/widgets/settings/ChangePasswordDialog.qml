import QtQuick
import Tivalo

// Changing the password: the current and the new one, both taken as typed. The dialog
// stays open while the change runs (`busy`) and until its result: the owner closes it on
// success; on a refusal it stays with what was typed. Submitting a field never starts the
// change; in TV mode both fields sit behind text gates.
DialogFrame {
    id: dialog

    property bool busy: false
    signal submitted(string currentPassword, string newPassword)

    function open() {
        current.text = ""
        next.text = ""
        dialog.visible = true
        // TV: the remote rests on the field's gate; desktop: the keyboard is in the field.
        if (current.tvMode)
            current.forceActiveFocus(Qt.TabFocusReason)
        else
            current.input.forceActiveFocus(Qt.TabFocusReason)
    }
    function close() {
        dialog.visible = false
    }

    objectName: "changePasswordDialog"
    visible: false
    z: 10
    maxWidth: 520
    heading: L10n.tr.changePassword
    onBackRequested: if (!busy) close()
    onOutsideTapped: if (!busy) close()

    TvSettingsTextField {
        id: current
        objectName: "currentPassword"
        gated: true
        hint: L10n.tr.currentPassword
        icon: "\ue897" // lock
        obscure: true
    }
    TvSettingsTextField {
        id: next
        objectName: "newPassword"
        gated: true
        hint: L10n.tr.newPassword
        icon: "\ue8b3" // restore (lock reset)
        obscure: true
    }
    TivaloLoader {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: dialog.busy
        size: 44
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        visible: !dialog.busy

        DialogButton {
            objectName: "changePasswordCancel"
            label: L10n.tr.cancel2
            onTap: dialog.close()
        }
        DialogButton {
            objectName: "updatePassword"
            label: L10n.tr.updatePassword
            primary: true
            onTap: dialog.submitted(current.text, next.text)
        }
    }
}
