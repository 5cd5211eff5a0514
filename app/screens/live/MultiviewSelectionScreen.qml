import QtQuick
import Tivalo

// Picks two or four live channels for the multiview wall: a filter field, one tick row per
// channel (a row is disabled once four others are picked) and the Play button with the count.
// Channel names are shown as plain text.
Item {
    id: screen
    objectName: "multiview_selection_screen"

    property bool tvMode: AppContext.tvMode
    property catalogRef channels
    property MultiviewSelectionModel picker: MultiviewSelectionModel { channels: screen.channels }
    // The row Play was reached from: Left or Up on Play goes back to it.
    property int rowBeforePlay: 0

    // The list may hold many thousands of channels, so going down it never reaches Play:
    // Right on any row goes to Play, as long as Play can start the wall.
    function focusPlay(fromRow) {
        if (!playButton.enabled)
            return false
        screen.rowBeforePlay = fromRow
        playButton.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    function focusList() {
        const row = Math.min(screen.rowBeforePlay, list.count - 1)
        if (row < 0)
            return false
        list.positionViewAtIndex(row, ListView.Contain)
        const item = list.itemAtIndex(row)
        if (!item)
            return false
        item.forceActiveFocus(Qt.BacktabFocusReason)
        return true
    }

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    BrowsePageBar {
        id: bar
        width: parent.width
        title: L10n.tr.multiView
        showSave: false
        tvMode: screen.tvMode
    }

    Column {
        id: head
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        spacing: 12
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: L10n.tr.multiViewHelp
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            wrapMode: Text.Wrap
        }
        TvTextGate {
            objectName: "multiview_filter_gate"
            width: parent.width
            height: 44
            borderRadius: 10
            FormTextField {
                id: filterField
                objectName: "multiview_filter"
                placeholderText: L10n.tr.multiViewSelect
                Accessible.name: L10n.tr.multiViewSelect
                focus: !screen.tvMode
                onTextEdited: screen.picker.filter = text
            }
        }
    }

    ListView {
        id: list
        objectName: "multiview_list"
        anchors.top: head.bottom
        anchors.topMargin: 12
        anchors.bottom: playButton.top
        anchors.bottomMargin: 12
        x: 16
        width: parent.width - 32
        clip: true
        spacing: 6
        model: screen.picker
        delegate: FocusableCard {
            id: row
            required property int index
            required property string name
            required property bool checked
            required property bool enabled
            width: ListView.view.width
            height: 52
            borderRadius: 10
            tvMode: screen.tvMode
            opacity: enabled ? 1 : 0.45
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: checked
            Accessible.name: name
            onTap: screen.picker.toggle(index)
            Keys.onRightPressed: event => event.accepted = screen.focusPlay(row.index)
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: Qt.rgba(1, 1, 1, row.checked ? 0.12 : 0.06)
            }
            Rectangle {
                id: tick
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24; radius: 6
                color: row.checked ? Theme.redAccent : "transparent"
                border.width: row.checked ? 0 : 2
                border.color: Qt.rgba(1, 1, 1, 0.6)
                Text {
                    textFormat: Text.PlainText
                    visible: row.checked
                    anchors.centerIn: parent
                    text: "\ue5ca" // check
                    color: "white"
                    font.family: Theme.iconFont
                    font.pixelSize: 18
                    Accessible.ignored: true
                }
            }
            PlainLabel {
                anchors.left: tick.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    FocusableCard {
        id: playButton
        objectName: "multiview_play"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        width: playRow.implicitWidth + 40
        height: 48
        borderRadius: 24
        tvMode: screen.tvMode
        enabled: screen.picker.canPlay
        opacity: enabled ? 1 : 0.45
        Accessible.name: playLabel.text
        onTap: screen.picker.play()
        Keys.onLeftPressed: event => event.accepted = screen.focusList()
        Keys.onUpPressed: event => event.accepted = screen.focusList()
        Rectangle {
            anchors.fill: parent
            radius: 24
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.brandRedLight }
                GradientStop { position: 1.0; color: Theme.brandRedDark }
            }
        }
        Row {
            id: playRow
            anchors.centerIn: parent
            spacing: 8
            Text {
                textFormat: Text.PlainText
                text: "\ue8f0" // grid view
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 20
                Accessible.ignored: true
            }
            Text {
                id: playLabel
                textFormat: Text.PlainText
                text: L10n.tr.play + " (" + screen.picker.picked + "/4)"
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                font.bold: true
            }
        }
    }
}
