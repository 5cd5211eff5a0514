import QtQuick
import QtQuick.Controls
import Tivalo

// The desktop's account information of the Xtream provider: status, expiry, connections
// and trial, asked anew every time it opens. The credentials are never shown.
DialogFrame {
    id: dialog

    required property ProviderAccountModel account

    function open() {
        dialog.account.open()
        dialog.visible = true
        closeButton.forceActiveFocus(Qt.TabFocusReason)
    }
    function close() {
        dialog.visible = false
    }

    visible: false
    z: 10
    heading: L10n.tr.accountInfo
    onBackRequested: close()
    onOutsideTapped: close()

    PlainLabel {
        objectName: "accountInfoMessage"
        width: parent.width
        visible: dialog.account.state === "none" || dialog.account.state === "failed"
        wrapMode: Text.Wrap
        text: dialog.account.state === "none" ? L10n.tr.noXtreamAccountFoundAccountInfo
                                               : L10n.tr.couldNotFetchAccountInfoThe
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 14 * Theme.textScale
    }
    Item {
        width: parent.width
        height: 100
        visible: dialog.account.state === "loading"
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }
    Column {
        width: parent.width
        spacing: 10
        visible: dialog.account.state === "loaded"
        Repeater {
            model: dialog.account.rows
            delegate: Item {
                id: infoRow
                required property var modelData
                required property int index
                objectName: "accountInfoRow_" + index
                width: parent.width
                height: Math.max(label.implicitHeight, value.implicitHeight)
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label + ": " + modelData.value
                PlainLabel {
                    id: label
                    anchors.left: parent.left
                    width: parent.width - value.width - 16
                    elide: Text.ElideRight
                    text: infoRow.modelData.label
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }
                Text {
                    id: value
                    anchors.right: parent.right
                    width: Math.min(implicitWidth, parent.width * 0.6)
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignRight
                    textFormat: Text.PlainText
                    text: infoRow.modelData.value
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                    font.bold: true
                }
            }
        }
    }
    Row {
        anchors.right: parent.right
        DialogButton {
            id: closeButton
            objectName: "accountInfoClose"
            label: L10n.tr.close
            onTap: dialog.close()
        }
    }
}
