import QtQuick
import Tivalo

// The dialogs a back-up or restore from the settings asks through: the backup password,
// the restore preview, a file picker for the backup and a save-file question where the
// desktop has no share sheet (on a TV, the chooser a remote drives). Each answers the one
// question that opened it.
Item {
    id: dialogs

    required property AdvancedSettingsModel advanced
    property bool tvMode: false

    signal toastRequested(string kind, string title, string message)

    // The control that started the flow (the back-up or restore row): each question takes
    // the keyboard, and once none is open it goes back there, so a remote is not left
    // on nothing after the last one.
    property Item returnTo: null
    function asking() {
        const focused = dialogs.Window.activeFocusItem
        let item = focused
        while (item && item !== dialogs)
            item = item.parent
        if (focused && !item)
            dialogs.returnTo = focused
    }
    function answered() {
        if (passwordDialog.visible || previewDialog.visible || !dialogs.returnTo || !dialogs.returnTo.visible)
            return
        dialogs.returnTo.forceActiveFocus(Qt.TabFocusReason)
    }

    anchors.fill: parent
    z: 20

    SettingsBackupScreen {
        id: backup
        advanced: dialogs.advanced
        onToastRequested: (kind, title, message) => dialogs.toastRequested(kind, title, message)
        onPasswordRequested: confirm => {
            dialogs.asking()
            passwords.confirm = confirm
            passwordDialog.visible = true
        }
        onPreviewRequested: (playlists, profiles, localFiles) => {
            dialogs.asking()
            preview.playlists = playlists
            preview.profiles = profiles
            preview.localFiles = localFiles
            previewDialog.visible = true
        }
        onFilePickRequested: {
            dialogs.asking()
            openDialog.open(backup.startFolder, "")
        }
        onSaveTargetRequested: name => {
            dialogs.asking()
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
                dialogs.answered()
                backup.answerPassword(password)
            }
            onCancelled: {
                passwordDialog.visible = false
                dialogs.answered()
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
                dialogs.answered()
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
        onClosed: dialogs.answered()
    }

    FileQuestion {
        id: saveDialog
        tvMode: dialogs.tvMode
        saving: true
        heading: L10n.tr.backUpData
        nameFilters: ["JSON (*.json)"]
        defaultSuffix: "json"
        onAnswered: file => backup.answerSaveTarget(file)
        onClosed: dialogs.answered()
    }
}
