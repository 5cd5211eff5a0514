import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// Every playlist, oldest first, followed by the add card: a tap makes it the current
// profile's playlist and opens the dashboard; the corner buttons edit or delete it. With no
// playlist left the setup screen takes this screen's place. On a TV the remote starts on the
// first card; on the desktop the page holds the keyboard until Tab moves it.
FocusScope {
    id: page
    objectName: "playlistManager"

    readonly property string setupUrl: "qrc:/qt/qml/Tivalo/screens/setup/SetupScreen.qml"

    function openSetup() {
        AppContext.navigator.pop()
        AppContext.navigator.push(page.setupUrl, { isAdding: false })
    }

    focus: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    PlaylistManagerModel {
        id: manager
        onDashboardRequested: AppContext.navigator.replaceAll("qrc:/qt/qml/Tivalo/screens/dashboard/MainDashboard.qml", {})
        onSetupRequested: page.openSetup()
        onToastRequested: (kind, title, message) => ToastService.showError(page, title, message)
    }

    // An empty box at the start hands over to the setup screen after the first frame.
    Timer {
        interval: 0
        running: manager.empty
        onTriggered: page.openSetup()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    RowLayout {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12

        ActionButton {
            id: backButton
            objectName: "playlistManager_back"
            text: "\ue5c4" // arrow back
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.goBack
            KeyNavigation.down: grid
            onClicked: AppContext.navigator.pop()
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.tr.myPlaylists
            elide: Text.ElideRight
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
            Accessible.role: Accessible.Heading
        }
    }

    GridView {
        id: grid
        objectName: "playlistManager_grid"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 20 }
        focus: AppContext.tvMode
        clip: true
        keyNavigationEnabled: true
        readonly property int columns: Math.max(1, Math.ceil((width + 20) / 320))
        cellWidth: width / columns
        cellHeight: (cellWidth - 20) / 1.5 + 20
        model: manager.entries.length + 1 // the add card last
        Accessible.role: Accessible.List
        Accessible.name: L10n.tr.myPlaylists
        KeyNavigation.up: backButton

        // The view hands its focus to the current cell, and the cell to its card: the first
        // card holds the keyboard (the remote) when the page opens.
        delegate: FocusScope {
            id: cell
            required property int index
            readonly property bool addCard: index >= manager.entries.length
            readonly property var entry: addCard ? ({}) : manager.entries[index]
            width: grid.cellWidth
            height: grid.cellHeight

            function open() {
                grid.currentIndex = cell.index
                if (cell.addCard)
                    AppContext.navigator.push(page.setupUrl, { isAdding: false })
                else
                    manager.activate(cell.entry.id)
            }

            FocusableCard {
                id: card
                objectName: cell.addCard ? "playlistManager_add" : "playlist_" + cell.index
                anchors { fill: parent; margins: 10 }
                focus: true
                borderRadius: 16
                tvRedTint: true
                hoverHighlight: false
                Accessible.name: cell.addCard ? L10n.tr.addNew : cell.entry.name + ", " + cell.entry.typeLabel
                onTap: cell.open()
                onLongPress: {
                    if (!cell.addCard)
                        deleteQuestion.ask(cell.entry.id, cell.entry.name)
                }
                Keys.onDeletePressed: {
                    if (!cell.addCard)
                        deleteQuestion.ask(cell.entry.id, cell.entry.name)
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    gradient: Gradient {
                        GradientStop { position: 0; color: cell.entry.xtream ? "#1B2333" : "#1C2A24" }
                        GradientStop { position: 1; color: "#121212" }
                    }
                    border.width: card.activeFocus ? 2 : 1
                    border.color: card.activeFocus ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.08)

                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 32
                        spacing: 8
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 44
                            height: 44
                            radius: 22
                            visible: cell.addCard
                            color: Theme.redAccent
                            Text {
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                text: "\ue145" // add
                                font.family: Theme.iconFont
                                font.pixelSize: 26
                                color: "white"
                            }
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: !cell.addCard
                            textFormat: Text.PlainText
                            text: cell.entry.xtream ? "\ue875" /* dns */ : "\ue157" /* link */
                            font.family: Theme.iconFont
                            font.pixelSize: 32
                            color: cell.entry.xtream ? Theme.blueAccent : Theme.greenAccent
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            textFormat: Text.PlainText
                            text: cell.addCard ? L10n.tr.addNew : cell.entry.name
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 16 * Theme.textScale
                            font.bold: true
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            visible: !cell.addCard
                            textFormat: Text.PlainText
                            text: cell.entry.typeLabel ?? ""
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.family: Theme.bodyFont
                            font.pixelSize: 12.5 * Theme.textScale
                        }
                    }

                    ActionButton {
                        objectName: "playlist_edit_" + cell.index
                        visible: !cell.addCard
                        anchors { left: parent.left; top: parent.top; margins: 6 }
                        focusPolicy: AppContext.tvMode ? Qt.StrongFocus : Qt.NoFocus
                        text: "\ue3c9" // edit
                        font.family: Theme.iconFont
                        Accessible.name: L10n.tr.editPlaylist + ": " + (cell.entry.name ?? "")
                        ToolTip.visible: hovered && !(AppContext && AppContext.tvMode)
                        ToolTip.text: L10n.tr.editPlaylist
                        onClicked: AppContext.navigator.push(page.setupUrl, { isAdding: true, editId: cell.entry.id })
                    }
                    ActionButton {
                        objectName: "playlist_delete_" + cell.index
                        visible: !cell.addCard
                        anchors { right: parent.right; top: parent.top; margins: 6 }
                        focusPolicy: AppContext.tvMode ? Qt.StrongFocus : Qt.NoFocus
                        text: "\ue872" // delete
                        font.family: Theme.iconFont
                        Accessible.name: L10n.tr.deletePlaylist + ": " + (cell.entry.name ?? "")
                        ToolTip.visible: hovered && !(AppContext && AppContext.tvMode)
                        ToolTip.text: L10n.tr.delete
                        onClicked: deleteQuestion.ask(cell.entry.id, cell.entry.name)
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteQuestion
        objectName: "deletePlaylistDialog"
        property string playlistId
        heading: L10n.tr.deletePlaylist
        confirmLabel: L10n.tr.delete
        function ask(id, name) {
            playlistId = id
            message = L10n.tr.willBePermanentlyDeletedProfilesUsing(name)
            open()
        }
        onConfirmed: manager.deleteConfirmed(playlistId)
        onVisibleChanged: {
            if (!visible)
                grid.forceActiveFocus()
        }
    }
}
