import QtQuick
import QtQuick.Controls
import Tivalo

// The Live TV tab's own pages (tivalo_preview --playlist URL), on a page stack the navigator
// drives, in the frame the program draws them in (in TV mode, on the TV canvas), over the
// generated playlist of loopback_catalogue.py: the first row's see-all page, the search idle,
// with no result and with results, the custom groups page with two groups and its new-group
// dialog, the multiview selection with four channels ticked, and the 2x2 wall playing the
// host's live stream. With --shots DIR the scene takes its own pictures: "see-all",
// "search-idle", "search-none", "search-results", "groups", "groups-dialog",
// "multiview-selection", "multiview-wall" (once every tile shows its picture, or after 40 s
// without); then it quits. Without the Live TV tab's rows by 90 s it takes "live-not-ready"
// and quits.
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    function find(item, test) {
        if (!item)
            return null
        if (test(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = frame.find(item.children[i], test)
            if (found)
                return found
        }
        return null
    }
    function named(name) {
        return frame.find(pages.currentItem, item => item.objectName === name)
    }

    StackView {
        id: pages
        anchors.fill: parent
        focus: true
        initialItem: Component {
            MainDashboard {}
        }
        Component.onCompleted: AppContext.navigator.attach(pages)

        Connections {
            target: AppContext.navigator

            function onPushRequested(page, properties) {
                pages.push(page, properties)
            }
            function onPopRequested() {
                if (pages.depth > 1)
                    pages.pop()
            }
        }
    }

    // What the scene does, one step after the other: each waits its ticks (half seconds)
    // after the step before it.
    readonly property var steps: [
        { wait: 1, act: () => frame.live.rowAt(0).seeAll() },
        { wait: 8, act: () => previewCamera.shoot("see-all") },
        { wait: 1, act: () => AppContext.navigator.pop() },
        { wait: 3, act: () => AppContext.navigator.push("qrc:/qt/qml/Tivalo/screens/search/SearchScreen.qml") },
        { wait: 4, act: () => previewCamera.shoot("search-idle") },
        { wait: 1, act: () => frame.named("search_screen").search.text = "Qxzw" },
        { wait: 4, act: () => previewCamera.shoot("search-none") },
        { wait: 1, act: () => frame.named("search_screen").search.text = "Kanal 12" },
        { wait: 5, act: () => previewCamera.shoot("search-results") },
        { wait: 1, act: () => AppContext.navigator.pop() },
        { wait: 3, act: () => frame.live.openCustomGroups() },
        { wait: 2, act: () => {
            const groups = frame.named("custom_groups_screen").groups
            if (groups.count === 0) {
                groups.createGroup("Akşam Haberleri", "live")
                groups.createGroup("Çocuklar için", "mixed")
            }
        } },
        { wait: 4, act: () => previewCamera.shoot("groups") },
        { wait: 1, act: () => frame.named("groups_new").tap() },
        { wait: 3, act: () => previewCamera.shoot("groups-dialog") },
        { wait: 1, act: () => AppContext.navigator.pop() },
        { wait: 3, act: () => frame.live.openMultiview() },
        { wait: 3, act: () => {
            const picker = frame.named("multiview_selection_screen").picker
            for (let row = 0; row < 4; ++row)
                picker.toggle(row * 3)
        } },
        { wait: 2, act: () => previewCamera.shoot("multiview-selection") },
        { wait: 1, act: () => frame.named("multiview_selection_screen").picker.play() }
    ]
    property LiveTvModel live: null

    Timer {
        interval: 500
        repeat: true
        running: true
        property int ticks: 0
        property int step: -1
        property int stepAt: 0

        onTriggered: {
            ++ticks
            const waited = ticks - stepAt
            if (step < 0) {
                // The Live TV tab, asked for until its rows are there.
                if (pages.depth === 1)
                    pages.currentItem.selectTab("Canlı TV")
                const tab = frame.named("live_tv_screen")
                if (tab && tab.live.count > 0) {
                    frame.live = tab.live
                    step = 0
                    stepAt = ticks
                } else if (ticks === 180) {
                    previewCamera.shoot("live-not-ready")
                    previewCamera.quit()
                }
            } else if (step < frame.steps.length) {
                if (waited >= frame.steps[step].wait) {
                    frame.steps[step].act()
                    ++step
                    stepAt = ticks
                }
            } else {
                // The wall, once every tile shows its picture (or after 40 s without).
                const grid = frame.named("multiview_grid")
                let ready = 0
                for (let i = 0; grid && i < grid.contentItem.children.length; ++i)
                    ready += grid.contentItem.children[i].ready === true ? 1 : 0
                if ((ready === 4 && waited >= 12) || waited === 80) {
                    previewCamera.shoot("multiview-wall")
                    previewCamera.quit()
                }
            }
        }
    }
}
