import QtQuick
import Tivalo

// The main dashboard on the Live TV tab: selected after 22 s, its rows scrolled down 2,400 px
// after 27 s (tivalo_preview --playlist).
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

    Timer {
        interval: 22000
        running: true
        onTriggered: dashboard.selectTab("Canlı TV")
    }
    Timer {
        interval: 27000
        running: true
        onTriggered: {
            const rows = dashboard.find(dashboard, "live_tv_rows")
            if (rows)
                rows.contentY = 2400
        }
    }
}
