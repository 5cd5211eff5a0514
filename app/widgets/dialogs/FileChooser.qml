import QtQuick
import Tivalo

// The file chooser of TV mode, driven by the arrows, OK and Back alone: the shown folder,
// its entries (the way up, folders, and the files the filters let through when opening),
// and when saving a name field with Save. OK on a folder enters it, OK on a file chooses
// it; Back or Cancel closes the chooser without a file. `chosen` gives the file's URL.
DialogFrame {
    id: chooser

    property alias nameFilters: entries.nameFilters
    property alias saving: entries.saving
    property alias defaultSuffix: entries.defaultSuffix
    property string acceptLabel: L10n.tr.save2
    readonly property alias model: entries
    signal chosen(url file)
    signal dismissed()

    // Opens on `folder`; a save starts with `name` in the field and the keyboard on Save,
    // so OK alone writes the file where it is offered.
    function open(folder, name) {
        entries.folder = folder
        entries.reload()
        nameField.text = name || ""
        chooser.visible = true
        if (chooser.saving)
            saveButton.forceActiveFocus(Qt.TabFocusReason)
        else
            focusRow(entries.firstFileRow())
    }
    function close() {
        chooser.visible = false
    }
    function cancel() {
        close()
        chooser.dismissed()
    }
    function focusRow(row) {
        // The rows of a folder just entered are made at the next layout: now.
        list.forceLayout()
        list.currentIndex = row
        list.positionViewAtIndex(row, ListView.Contain)
        const item = list.itemAtIndex(row)
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason)
        else if (chooser.saving)
            saveButton.forceActiveFocus(Qt.TabFocusReason)
        else
            cancelButton.forceActiveFocus(Qt.TabFocusReason)
    }
    function choose(row) {
        if (entries.enter(row)) {
            // The rows were made anew: the keyboard goes to the new folder's first file.
            focusRow(entries.firstFileRow())
            return
        }
        if (!entries.isFile(row))
            return
        close()
        chooser.chosen(entries.fileAt(row))
    }
    function save() {
        if (!entries.canSaveAs(nameField.text)) {
            nameField.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        close()
        chooser.chosen(entries.saveTarget(nameField.text))
    }

    visible: false
    z: 30
    maxWidth: 720
    onBackRequested: cancel()
    onOutsideTapped: cancel()

    FileChooserModel {
        id: entries
    }

    PlainLabel {
        objectName: "fileChooserFolder"
        width: parent.width
        text: entries.folderPath
        elide: Text.ElideMiddle
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 14 * Theme.textScale
    }

    ListView {
        id: list
        objectName: "fileChooserList"
        width: parent.width
        // Seven rows at most, so the buttons stay on a 720-line screen.
        height: Math.min(contentHeight, 7 * (30 + 20 * Theme.textScale))
        clip: true
        model: entries
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false

        delegate: FocusableCard {
            id: row

            required property int index
            required property string name
            required property bool isFolder
            required property bool isUp

            width: ListView.view.width
            implicitHeight: 30 + 20 * Theme.textScale
            borderRadius: 10
            tvMode: true
            tvRedTint: false
            Accessible.name: row.isUp ? L10n.tr.parentFolder : row.name
            onTap: chooser.choose(row.index)

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: row.activeFocus ? Theme.redAccent : "transparent"
            }
            Text {
                id: glyph
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                // arrow_upward / folder / description
                text: row.isUp ? "\ue5d8" : (row.isFolder ? "\ue2c7" : "\ue873")
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 22
                Accessible.ignored: true
            }
            PlainLabel {
                x: glyph.x + 22 + 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - 14
                text: row.isUp ? L10n.tr.parentFolder : row.name
                elide: Text.ElideMiddle
                color: row.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.85)
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                Accessible.ignored: true
            }
        }
    }

    TvSettingsTextField {
        id: nameField
        objectName: "fileChooserName"
        visible: chooser.saving
        gated: true
        remote: true
        hint: L10n.tr.fileName
        icon: "\ue873" // description
        onSubmitted: chooser.save()
    }

    Row {
        anchors.right: parent.right
        spacing: 12

        DialogButton {
            id: cancelButton
            label: L10n.tr.cancel
            tvMode: true
            onTap: chooser.cancel()
        }
        DialogButton {
            id: saveButton
            visible: chooser.saving
            primary: true
            label: chooser.acceptLabel
            tvMode: true
            onTap: chooser.save()
        }
    }
}
