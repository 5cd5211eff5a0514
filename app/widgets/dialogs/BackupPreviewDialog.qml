import QtQuick
import Tivalo

// What a backup holds before it replaces this device's data: the counts of playlists,
// profiles and local files, the warning, and the choice to restore. Only the restore
// button answers yes.
DialogFrame {
    id: dialog

    property BackupPreviewModel model: BackupPreviewModel {}
    property bool tvMode: false

    heading: L10n.tr.secureBackupPreview
    onBackRequested: dialog.model.answer(false)
    onOutsideTapped: dialog.model.answer(false)

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: dialog.model.message
        color: Qt.rgba(1, 1, 1, 0.85)
        font.family: Theme.bodyFont
        font.pixelSize: 15 * Theme.textScale
        lineHeight: 1.3
        wrapMode: Text.Wrap
    }

    Row {
        anchors.right: parent.right
        spacing: 12

        DialogButton {
            id: cancelButton
            label: L10n.tr.cancel
            tvMode: dialog.tvMode
            autofocus: true
            onTap: dialog.model.answer(false)
            KeyNavigation.right: restoreButton
        }
        DialogButton {
            id: restoreButton
            primary: true
            glyph: "\ue8b3"
            label: L10n.tr.restoreFromBackup
            tvMode: dialog.tvMode
            onTap: dialog.model.answer(true)
            KeyNavigation.left: cancelButton
        }
    }
}
