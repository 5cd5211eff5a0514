import QtQuick
import Tivalo

// The sheets and pickers of the settings of this mode (the desktop screen, or the TV screen
// on the TV canvas), then the network tools over them, in the frame the program draws them
// in. With --shots DIR (tivalo_preview --guest) the scene takes its own pictures and ends:
// first "network-tools", "network-tools-running" and "network-tools-done": the speed test
// against the measuring host named by TIVALO_SPEED_TEST_URL (tools/preview/loopback_speed.py),
// waited for up to two minutes; then "sheet-seek" (the seek step's choices), "sheet-colours"
// (the subtitle colour's swatches), "picker-language", "parental" (the desktop's parental
// sheet, a TV's automatic-profile picker) and "parental-pin" (the PIN's creation).
AppFrame {
    id: frame

    tvMode: AppContext.tvMode

    // Items, and the sheets and dialogs kept in an item's resources.
    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const inner = item.data !== undefined ? item.data : (item.contentChildren !== undefined ? item.contentChildren : [])
        for (let i = 0; i < inner.length; ++i) {
            const found = frame.find(inner[i], name)
            if (found)
                return found
        }
        return null
    }
    // Runs a row of the settings as a tap (a TV's row as the remote's select).
    function run(name) {
        const row = frame.find(page.item, name)
        if (!row)
            return
        if (frame.tvMode)
            row.activated()
        else
            row.tap()
    }
    function showTab(index) {
        const tile = frame.tvMode ? frame.find(page.item, "tvCategory" + index) : null
        if (tile)
            tile.forceActiveFocus()
        else
            page.item.currentTab = index
    }
    function closeSheets() {
        for (const name of ["choiceSheet", "choicePicker", "parentalSheet"]) {
            const sheet = frame.find(page.item, name)
            if (sheet && sheet.visible)
                sheet.close()
        }
    }

    Loader {
        id: page
        anchors.fill: parent
        source: frame.tvMode ? "qrc:/qt/qml/Tivalo/screens/settings/TvSettingsScreen.qml"
                             : "qrc:/qt/qml/Tivalo/screens/settings/SettingsScreen.qml"
    }
    Loader {
        id: tools
        anchors.fill: parent
        active: false
        source: "qrc:/qt/qml/Tivalo/screens/tools/NetworkToolsScreen.qml"
    }

    Timer {
        property int ticks: 0
        property int toolsDone: -1
        readonly property var steps: frame.tvMode
            ? [[1, "tvFastForwardDuration", "sheet-seek"], [1, "tvSubtitleTextColor", "sheet-colours"],
               [2, "tvAppLanguage", "picker-language"], [3, "tvAutoProfileOnLaunch", "parental"]]
            : [[1, "fastForwardDuration", "sheet-seek"], [1, "subtitleTextColor", "sheet-colours"],
               [2, "appLanguage", "picker-language"], [3, "parentalControlsPin", "parental"]]

        interval: 1000
        repeat: true
        running: page.status === Loader.Ready
        onTriggered: {
            ++ticks
            // The network tools over the settings first: started, running, done (or given up).
            if (toolsDone < 0) {
                if (ticks === 1) {
                    tools.active = true
                } else if (ticks === 3) {
                    previewCamera.shoot("network-tools")
                    const start = frame.find(tools.item, "network_tools_start")
                    if (start)
                        start.clicked()
                } else if (ticks === 6) {
                    previewCamera.shoot("network-tools-running")
                } else if (ticks > 6) {
                    const status = frame.find(tools.item, "network_tools_status")
                    if ((status && status.text === L10n.tr.testCompleted) || ticks > 120) {
                        previewCamera.shoot("network-tools-done")
                        tools.active = false
                        toolsDone = ticks
                    }
                }
                return
            }
            // Then the sheets: odd ticks open the next one, even ones picture it.
            const step = ticks - toolsDone - 1
            const shown = Math.floor(step / 2)
            if (shown < steps.length) {
                if (step % 2 === 0) {
                    frame.closeSheets()
                    frame.showTab(steps[shown][0])
                    frame.run(steps[shown][1])
                } else {
                    previewCamera.shoot(steps[shown][2])
                }
            } else if (step % 2 === 0) {
                // Last, the PIN's creation (a dialog above everything).
                frame.closeSheets()
                page.item.changeParentalPin()
            } else {
                previewCamera.shoot("parental-pin")
                previewCamera.quit()
            }
        }
    }
}
