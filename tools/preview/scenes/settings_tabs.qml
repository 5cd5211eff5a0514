import QtQuick
import Tivalo

// Every tab of the desktop settings, or in TV mode every pane of the TV settings, in the frame
// the program draws them in (on a TV, its TV canvas): each shown in turn, two seconds apart.
// With --shots DIR (tivalo_preview --guest) the scene takes its own pictures, "settings-0" to
// "settings-4" on the desktop and "settings-0" to "settings-6" on a TV, then ends.
AppFrame {
    id: frame

    tvMode: AppContext.tvMode

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    Loader {
        id: page
        anchors.fill: parent
        source: frame.tvMode ? "qrc:/qt/qml/Tivalo/screens/settings/TvSettingsScreen.qml"
                             : "qrc:/qt/qml/Tivalo/screens/settings/SettingsScreen.qml"
    }

    Timer {
        property int ticks: 0
        readonly property int count: frame.tvMode ? 7 : 5

        interval: 1000
        repeat: true
        running: page.status === Loader.Ready
        onTriggered: {
            // Even ticks show the next tab, odd ones picture it once it is drawn.
            const shown = Math.floor(ticks / 2)
            if (shown >= count) {
                previewCamera.quit()
                return
            }
            if (ticks % 2 === 0) {
                // On a TV a category opens as its tile takes the focus, as the remote does it.
                const tile = frame.tvMode ? frame.find(page.item, "tvCategory" + shown) : null
                if (tile)
                    tile.forceActiveFocus()
                else
                    page.item.currentTab = shown
            } else {
                previewCamera.shoot("settings-" + shown)
            }
            ++ticks
        }
    }
}
