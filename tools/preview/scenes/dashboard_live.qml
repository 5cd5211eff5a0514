import QtQuick
import Tivalo

// The main dashboard on the Live TV tab (tivalo_preview --playlist).
MainDashboard {
    id: dashboard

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

    // The Live TV tab is asked for once a second from 20 s on (the dashboard takes it once the
    // catalogue is there), its rows are scrolled down 2,400 px at 32 s, and the first card's
    // action sheet opens at 36 s (its group sheet at 39 s).
    Timer {
        interval: 1000
        repeat: true
        running: true
        property int ticks: 0
        onTriggered: {
            ++ticks
            if (ticks >= 20 && ticks < 32)
                dashboard.selectTab("Canlı TV")
            if (ticks === 32) {
                const rows = dashboard.find(dashboard, "live_tv_rows")
                if (rows)
                    rows.contentY = 2400
            }
            const tab = dashboard.find(dashboard, "live_tv_screen")
            if (ticks === 36 && tab)
                tab.live.rowAt(0).showActions(0)
            if (ticks === 39 && tab) {
                tab.live.actions.choose(2)
                stop()
            }
        }
    }
}
