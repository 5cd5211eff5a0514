import QtQuick
import Tivalo

// The action sheet of a catalogue item and what it leads to: the group sheet, the rename
// dialog and the new-group dialog. `actions` opens them through its signals and takes
// their answers. The card that opened them has the keyboard back once the last one closes
// (DirectionalFocus gives it back, as for every dialog).
Item {
    id: host

    property ItemActionsModel actions
    property bool tvMode: false
    ActionSheet {
        id: actionSheet
        objectName: "itemActionSheet"
        tvMode: host.tvMode
        title: host.actions ? host.actions.title : ""
        tiles: host.actions ? host.actions.tiles : null
        onChosen: row => host.actions.choose(row)
    }

    ActionSheet {
        id: groupSheet
        objectName: "customGroupSheet"
        tvMode: host.tvMode
        tiles: host.actions ? host.actions.groups : null
        onChosen: row => host.actions.chooseGroup(row)
    }

    TextEntryDialog {
        id: renameDialog
        objectName: "renameDialog"
        tvMode: host.tvMode
        heading: L10n.tr.rename
        hint: L10n.tr.displayName
        confirmLabel: L10n.tr.save2
        onConfirmed: text => {
            host.actions.saveName(text)
            renameDialog.close()
        }
    }

    TextEntryDialog {
        id: createDialog
        objectName: "newGroupDialog"
        tvMode: host.tvMode
        heading: L10n.tr.newGroup
        hint: L10n.tr.groupNameEGWatchlist
        confirmLabel: L10n.tr.create
        // A blank name leaves the dialog open.
        onConfirmed: text => {
            if (host.actions.createGroup(text))
                createDialog.close()
        }
    }

    Connections {
        target: host.actions
        function onOpened() {
            actionSheet.open()
        }
        // A row closes its sheet before it acts; these close it too when the model is asked
        // directly.
        function onGroupSheetRequested() {
            actionSheet.close()
            groupSheet.open()
        }
        function onRenameRequested(currentName) {
            actionSheet.close()
            renameDialog.text = currentName
            renameDialog.open()
        }
        function onCreateGroupRequested() {
            groupSheet.close()
            createDialog.text = ""
            createDialog.open()
        }
    }
}
