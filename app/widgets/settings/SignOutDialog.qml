import QtQuick
import Tivalo

// The sign-out question: cancel, sign out only, or sign out and clear all local data on
// this device. Cancel has the focus when it opens; back or a tap outside chooses nothing.
DialogFrame {
    id: dialog

    signal chosen(int choice) // 1: sign out only, 2: and clear the data

    function open() {
        dialog.visible = true
        cancelButton.forceActiveFocus(Qt.TabFocusReason)
    }
    function answer(choice) {
        dialog.visible = false
        if (choice > 0)
            dialog.chosen(choice)
    }

    objectName: "signOutDialog"
    visible: false
    z: 10
    // Wide enough for the three answers on one row, Cancel first, in the longer languages.
    maxWidth: 640
    heading: L10n.tr.signOut
    onBackRequested: answer(0)
    onOutsideTapped: answer(0)

    PlainLabel {
        width: parent.width
        wrapMode: Text.Wrap
        text: L10n.tr.signOutConfirmMessage
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 13.5 * Theme.textScale
    }
    Flow {
        width: parent.width
        spacing: 8
        layoutDirection: Qt.RightToLeft

        DialogButton {
            objectName: "signOutAndClearData"
            label: L10n.tr.signOutAndClearData
            primary: true
            onTap: dialog.answer(2)
        }
        DialogButton {
            objectName: "signOutOnly"
            label: L10n.tr.signOutOnly
            onTap: dialog.answer(1)
        }
        DialogButton {
            id: cancelButton
            objectName: "signOutCancel"
            label: L10n.tr.cancel2
            onTap: dialog.answer(0)
        }
    }
}
