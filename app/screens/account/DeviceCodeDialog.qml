import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// This install's device code, as text and as a QR code of the web site's send-playlist
// page with the code filled in. While it is open it polls for sent playlists and announces
// each that arrives; closing it ends the polling. A focus scope: pushed, it takes the
// keyboard and hands it on to its dialog, so Escape (Back) closes it from the keyboard too.
FocusScope {
    id: page
    objectName: "deviceCodeDialog"

    property bool tvMode: AppContext.tvMode

    focus: true
    Keys.onEscapePressed: AppContext.navigator.pop()
    Keys.onBackPressed: AppContext.navigator.pop()

    DeviceCodeModel {
        id: deviceCode
        onToastRequested: (kind, title, message) => {
            if (kind === "info")
                ToastService.showInfo(page, title, message)
            else
                ToastService.showSuccess(page, title, message)
        }
    }

    DialogFrame {
        id: frame
        maxWidth: page.tvMode ? 680 : 440
        focus: true
        onBackRequested: AppContext.navigator.pop()
        onOutsideTapped: AppContext.navigator.pop()

        Row {
            spacing: 10
            Text {
                textFormat: Text.PlainText
                text: "\ue307" // cast
                font.family: Theme.iconFont
                font.pixelSize: 24
                color: "white"
            }
            Text {
                textFormat: Text.PlainText
                text: L10n.tr.deviceCode
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 22 * Theme.textScale
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        PlainLabel {
            width: parent.width
            wrapMode: Text.Wrap
            text: deviceCode.hint
            color: Qt.rgba(1, 1, 1, 0.75)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
        }
        // On a TV the code and its buttons stand beside the QR code, not under it: stacked,
        // they reach past the bottom of a TV's screen.
        Grid {
            width: parent.width
            columns: page.tvMode ? 2 : 1
            columnSpacing: 28
            rowSpacing: 16

            Column {
                width: page.tvMode ? 200 : parent.width
                spacing: 16
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 170
                    height: 170
                    radius: 14
                    color: "white"
                    QrCodeItem {
                        objectName: "deviceCode_qr"
                        anchors.centerIn: parent
                        width: 150
                        height: 150
                        text: deviceCode.qrText
                        Accessible.role: Accessible.Graphic
                        Accessible.name: L10n.tr.scanToOpen
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.tr.scanToOpen
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.bodyFont
                    font.pixelSize: 12.5 * Theme.textScale
                }
            }
            Column {
                width: page.tvMode ? parent.width - 200 - 28 : parent.width
                spacing: 16
                Text {
                    objectName: "deviceCode_code"
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: deviceCode.code
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 32
                    font.bold: true
                    font.letterSpacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.tr.deviceCode + ": " + deviceCode.code
                }
                // Under the code it copies, on a line of its own: beside the dialog's two buttons it
                // would not fit the dialog's width and would wrap to a row alone.
                DialogButton {
                    objectName: "deviceCode_copy"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !page.tvMode
                    label: L10n.tr.copyCode
                    glyph: "\ue14d" // copy
                    onTap: {
                        clipboard.text = deviceCode.code
                        clipboard.selectAll()
                        clipboard.copy()
                        deviceCode.codeCopied()
                    }
                }
                RowLayout {
                    objectName: "deviceCode_status"
                    width: parent.width
                    spacing: 8
                    BusyIndicator {
                        objectName: "deviceCode_busy"
                        visible: deviceCode.registered
                        running: visible
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        // The control's own padding would leave a dot of its 18 pixels: a ring over the whole size.
                        padding: 0
                    }
                    Text {
                        visible: !deviceCode.registered
                        textFormat: Text.PlainText
                        text: "\ue2c1" // cloud_off
                        font.family: Theme.iconFont
                        font.pixelSize: 18
                        color: "#FFB300"
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: deviceCode.statusText
                        color: deviceCode.registered ? Qt.rgba(1, 1, 1, 0.7) : "#FFB300"
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                    }
                }
                Flow {
                    width: parent.width
                    layoutDirection: Qt.RightToLeft // the buttons gather at the end
                    spacing: 8
                    DialogButton {
                        id: closeButton
                        objectName: "deviceCode_close"
                        label: L10n.tr.close
                        autofocus: page.tvMode
                        onTap: AppContext.navigator.pop()
                    }
                    DialogButton {
                        objectName: "deviceCode_new"
                        label: L10n.tr.newDeviceCode
                        glyph: "\ue5d5" // refresh
                        enabled: !deviceCode.regenerating
                        opacity: enabled ? 1 : 0.5
                        onTap: {
                            if (enabled)
                                regenerateQuestion.open()
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: regenerateQuestion
        objectName: "newDeviceCodeDialog"
        heading: L10n.tr.newDeviceCode
        message: L10n.tr.newDeviceCodeConfirm
        confirmLabel: L10n.tr.newDeviceCode
        onConfirmed: deviceCode.regenerateConfirmed()
        onVisibleChanged: {
            if (!visible)
                closeButton.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    TextEdit { // the clipboard's door
        id: clipboard
        textFormat: TextEdit.PlainText
        visible: false
    }
}
