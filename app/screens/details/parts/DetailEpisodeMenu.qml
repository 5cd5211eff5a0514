import QtQuick
import Tivalo

// The menu of a rail card: the episode's name and its rows (play or resume, play from the
// start once started, download, mark watched or unwatched). It opens with the keyboard on
// its first row, keeps the arrows inside, and Back or a tap beside it closes it; the card
// that opened it gets the keyboard back. A row closes the menu, then the page acts on it.
DialogFrame {
    id: menu
    objectName: "episode_menu"

    property SeriesDetailModel series
    property int position: -1
    property var rows: []
    property string title
    property bool shown: false

    // Opens the menu of the selected season's episode at `position`; nothing for a
    // position outside the season.
    function openFor(position) {
        const rows = menu.series.episodeMenu(position)
        if (rows.length === 0)
            return
        menu.position = position
        menu.rows = rows
        menu.title = menu.series.episodeMenuTitle(position)
        menu.shown = true
    }

    function close() { menu.shown = false }

    function choose(key) {
        const position = menu.position
        menu.close()
        menu.series.chooseEpisodeMenu(position, key)
    }

    function glyph(icon) {
        switch (icon) {
        case "play": return "\ue037"
        case "replay": return "\ue042"
        case "download": return "\ue2c4"
        case "done_all": return "\ue877"
        case "remove_done": return "\ue9d3"
        }
        return ""
    }

    visible: menu.shown
    maxWidth: 420
    onVisibleChanged: {
        if (visible)
            placeFocus.restart()
        else
            placeFocus.stop()
    }
    Timer {
        id: placeFocus
        interval: 0
        onTriggered: DirectionalFocus.focusFirstControl(menu)
    }
    onBackRequested: menu.close()
    onOutsideTapped: menu.close()

    Text {
        objectName: "episode_menu_title"
        textFormat: Text.PlainText
        width: parent.width
        text: menu.title
        color: "white"
        font.family: Theme.titleFont
        font.pixelSize: 18 * Theme.textScale
        font.bold: true
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    Column {
        width: parent.width
        spacing: 8
        Repeater {
            model: menu.rows
            delegate: DialogButton {
                id: row
                required property var modelData
                objectName: "episode_menu_" + row.modelData.key
                width: parent ? parent.width : implicitWidth
                label: row.modelData.label
                glyph: menu.glyph(row.modelData.icon)
                autofocus: row.modelData.autofocus === true
                onTap: menu.choose(row.modelData.key)
            }
        }
    }
}
