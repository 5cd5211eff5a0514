import QtQuick
import QtQuick.Dialogs
import Tivalo

// The dialogs a back-up or restore from the settings asks through: the backup password,
// the restore preview, a file picker for the backup and a save-file dialog where the
// desktop has no share sheet. Each answers the one question that opened it.
Item {
    id: dialogs

    required property AdvancedSettingsModel advanced
    property bool tvMode: false

    signal toastRequested(string kind, string title, string message)

    anchors.fill: parent
    z: 20

    SettingsBackupScreen {
        id: backup
        advanced: dialogs.advanced
        onToastRequested: (kind, title, message) => dialogs.toastRequested(kind, title, message)
        onPasswordRequested: confirm => {
            passwords.confirm = confirm
            passwordDialog.visible = true
        }
        onPreviewRequested: (playlists, profiles, localFiles) => {
            preview.playlists = playlists
            preview.profiles = profiles
            preview.localFiles = localFiles
            previewDialog.visible = true
        }
        onFilePickRequested: openDialog.open()
        onSaveTargetRequested: name => {
            saveDialog.selectedFile = saveDialog.currentFolder + "/" + name
            saveDialog.open()
        }
    }

    BackupPasswordDialog {
        id: passwordDialog
        objectName: "backupPasswordDialog"
        visible: false
        tvMode: dialogs.tvMode
        model: BackupPasswordModel {
            id: passwords
            onAccepted: password => {
                passwordDialog.visible = false
                backup.answerPassword(password)
            }
            onCancelled: {
                passwordDialog.visible = false
                backup.cancelPassword()
            }
        }
    }

    BackupPreviewDialog {
        id: previewDialog
        objectName: "backupPreviewDialog"
        visible: false
        tvMode: dialogs.tvMode
        model: BackupPreviewModel {
            id: preview
            onAnswered: restore => {
                previewDialog.visible = false
                backup.answerPreview(restore)
            }
        }
    }

    FileDialog {
        id: openDialog
        fileMode: FileDialog.OpenFile
        currentFolder: backup.startFolder
        nameFilters: ["JSON (*.json)"]
        onAccepted: backup.answerFile(openDialog.selectedFile)
        onRejected: backup.answerFile("")
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        currentFolder: backup.startFolder
        // The dialog's own button would read "Open" in this mode.
        acceptLabel: L10n.tr.save2
        nameFilters: ["JSON (*.json)"]
        onAccepted: backup.answerSaveTarget(saveDialog.selectedFile)
        onRejected: backup.answerSaveTarget("")
    }
}
