import QtQuick
import Tivalo

// A confirmation of the settings screens (deleting the account, clearing this device): the
// question, Cancel (focused first, so a stray select does nothing) and the red action.
// While `busy` a spinner replaces the buttons and nothing closes the dialog.
DialogFrame {
    id: dialog

    property string message
    property string confirmLabel
    property bool busy: false
    property bool wasBusy: false
    signal confirmed()

    function open() {
        dialog.visible = true
        cancelButton.forceActiveFocus(Qt.TabFocusReason)
    }
    function close() {
        if (!dialog.busy)
            dialog.visible = false
    }

    visible: false
    z: 10
    // A running action keeps the dialog up as its progress; its end closes it.
    onBusyChanged: {
        if (dialog.busy) {
            dialog.wasBusy = true
        } else if (dialog.wasBusy) {
            dialog.wasBusy = false
            dialog.visible = false
        }
    }
    onBackRequested: close()
    onOutsideTapped: close()

    PlainLabel {
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.message
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 13.5 * Theme.textScale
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
            id: cancelButton
            objectName: dialog.objectName + "Cancel"
            label: L10n.tr.cancel2
            onTap: dialog.close()
        }
        DialogButton {
            objectName: dialog.objectName + "Confirm"
            label: dialog.confirmLabel
            primary: true
            onTap: {
                dialog.confirmed()
                if (!dialog.busy)
                    dialog.visible = false
            }
        }
    }
}
