import QtQuick

// Holds a dialog or sheet that most showings of a screen never open: it is made on its first
// opening and kept from then on, so the screen's first frame does not make its controls.
// The dialog is written inside, as a component; `open()` and `close()` pass on to it, and
// `made()` returns it (making it when it is not yet), for the callers that set it up first.
// Once the dialog closes, the keyboard or the remote is back on the control that opened it
// (DirectionalFocus gives it back, as for every dialog).
Item {
    id: holder

    default property Component dialog
    // The dialog once made, else null (held as a var: the dialogs are of several types).
    readonly property var item: loader.item

    function made() {
        loader.active = true
        return holder.item
    }
    function open() {
        holder.made().open()
    }
    function close() {
        if (holder.item)
            holder.item.close()
    }

    anchors.fill: parent
    // The dialog's own stacking among the screen's layers.
    z: holder.item ? holder.item.z : 0

    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: holder.dialog
    }
}
