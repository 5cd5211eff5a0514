import QtQuick
import Tivalo

// The main dashboard on the Movies tab, then the Series tab (tivalo_preview --playlist), in
// the frame the program draws it in (in TV mode, on the TV canvas): the Movies tab is asked
// for once a second from 20 s on, scrolled to its end at 30 s, the first card's action sheet
// opens at 33 s, and the Series tab is shown from 36 s. With --shots DIR the scene takes its
// own pictures a second after each of these (the ticks lag behind the clock while the
// catalogue loads): "movies", "movies-actions", "series", and ends after the last.
AppFrame {
    tvMode: AppContext.tvMode

    MainDashboard {
        id: dashboard
        anchors.fill: parent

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

        Timer {
            interval: 1000
            repeat: true
            running: true
            property int ticks: 0
            onTriggered: {
                ++ticks
                if (ticks >= 20 && ticks < 36)
                    dashboard.selectTab("Filmler")
                const tab = dashboard.find(dashboard, "movies_screen")
                if (ticks === 30) {
                    const sections = dashboard.find(dashboard, "movies_sections")
                    if (sections)
                        sections.positionViewAtEnd()
                }
                if (ticks === 33 && tab) {
                    const section = tab.media.firstCategorySection()
                    tab.media.rowAt(section).showActions(0)
                }
                if (ticks >= 36)
                    dashboard.selectTab("Diziler")
                if (ticks === 26)
                    previewCamera.shoot("movies")
                if (ticks === 34)
                    previewCamera.shoot("movies-actions")
                if (ticks === 38 && previewCamera.shoot("series"))
                    previewCamera.quit()
            }
        }
    }
}
