import QtQuick
import Tivalo

// The action sheet of a catalogue item and what it leads to: the group sheet, the rename
// dialog and the new-group dialog. `actions` opens them through its signals and takes
// their answers.
Item {
    id: host

    property ItemActionsModel actions
    property bool tvMode: false
    // The control that had the keyboard when the sheet opened (the card): it gets it back
    // when the last of these popups closes, or a remote would be left with no focus at all.
    property Item returnFocus: null

    function restoreFocus() { refocus.restart() }

    // After the closing popup has let go of the focus.
    Timer {
        id: refocus
        interval: 0
        onTriggered: {
            if (actionSheet.visible || groupSheet.visible || renameDialog.visible || createDialog.visible)
                return
            if (host.returnFocus && host.returnFocus.visible)
                host.returnFocus.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    ActionSheet {
        id: actionSheet
        onClosed: host.restoreFocus()
        objectName: "itemActionSheet"
        tvMode: host.tvMode
        title: host.actions ? host.actions.title : ""
        tiles: host.actions ? host.actions.tiles : null
        onChosen: row => host.actions.choose(row)
    }

    ActionSheet {
        id: groupSheet
        onClosed: host.restoreFocus()
        objectName: "customGroupSheet"
        tvMode: host.tvMode
        tiles: host.actions ? host.actions.groups : null
        onChosen: row => host.actions.chooseGroup(row)
    }

    TextEntryDialog {
        id: renameDialog
        onClosed: host.restoreFocus()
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
        onClosed: host.restoreFocus()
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
            host.returnFocus = host.Window.activeFocusItem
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
