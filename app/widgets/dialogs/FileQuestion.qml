import QtQuick
import QtQuick.Dialogs
import QtQuick.Window
import Tivalo

// Asks for one file: a file to open, or where a file is saved. The Windows desktop gets the
// platform's file dialog; TV mode gets the chooser the remote can drive (the platform's
// dialog keeps the arrows in its own lists, so a remote never reaches its buttons), and so
// does a desktop whose platform has no file dialog of its own (Linux without a desktop
// portal theme): Qt's stand-in there speaks English only and ignores the app's colours.
// `answered` gives the file's URL, or an empty one when the user chose none.
Item {
    id: question

    property bool tvMode: false
    property bool saving: false
    property string heading
    property var nameFilters: []
    property string defaultSuffix
    property string acceptLabel: L10n.tr.save2
    readonly property bool ownChooser: question.tvMode || Qt.platform.os !== "windows"
    signal answered(url file)
    // The question is over (either answer): the caller puts the keyboard back.
    signal closed()

    // Opens in `folder`; a save offers `name` there.
    function open(folder, name) {
        if (question.ownChooser) {
            chooser.open(folder, name)
            return
        }
        dialog.currentFolder = folder
        if (question.saving)
            dialog.selectedFile = folder + "/" + name
        dialog.open()
    }

    anchors.fill: parent
    z: 30

    FileDialog {
        id: dialog
        // The dialog looks for its window once, when it is made: a page is made before the
        // page stack puts it in the window, and a dialog without a window never shows. The
        // question's own window is the one it opens over.
        parentWindow: question.Window.window
        title: question.heading
        fileMode: question.saving ? FileDialog.SaveFile : FileDialog.OpenFile
        nameFilters: question.nameFilters
        defaultSuffix: question.defaultSuffix
        // In the save mode the dialog's own button would read "Open".
        acceptLabel: question.saving ? question.acceptLabel : ""
        onAccepted: {
            question.answered(dialog.selectedFile)
            question.closed()
        }
        onRejected: {
            question.answered("")
            question.closed()
        }
    }

    FileChooser {
        id: chooser
        objectName: "fileChooser"
        heading: question.heading
        saving: question.saving
        nameFilters: question.nameFilters
        defaultSuffix: question.defaultSuffix
        acceptLabel: question.acceptLabel
        onChosen: file => {
            question.answered(file)
            question.closed()
        }
        onDismissed: {
            question.answered("")
            question.closed()
        }
    }
}
