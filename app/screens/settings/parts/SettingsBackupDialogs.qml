import QtQuick
import Tivalo

// The dialogs a back-up or restore from the settings asks through: the backup password,
// the restore preview, a file picker for the backup and a save-file question where the
// desktop has no share sheet (on a TV, the chooser a remote drives). Each answers the one
// question that opened it. Once the last question closes, the keyboard is back on the row
// that started the flow (DirectionalFocus gives it back, as for every dialog).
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
        onFilePickRequested: {
            openDialog.open(backup.startFolder, "")
        }
        onSaveTargetRequested: name => {
            saveDialog.open(backup.startFolder, name)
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

    FileQuestion {
        id: openDialog
        tvMode: dialogs.tvMode
        heading: L10n.tr.restoreFromBackup
        nameFilters: ["JSON (*.json)"]
        onAnswered: file => backup.answerFile(file)
    }

    FileQuestion {
        id: saveDialog
        tvMode: dialogs.tvMode
        saving: true
        heading: L10n.tr.backUpData
        nameFilters: ["JSON (*.json)"]
        defaultSuffix: "json"
        onAnswered: file => backup.answerSaveTarget(file)
    }
}
