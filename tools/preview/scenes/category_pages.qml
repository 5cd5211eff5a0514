import QtQuick
import Tivalo

// The category sort page of the movies tab, then its show/hide page, over a list of category
// names as a provider writes them (tivalo_preview --guest), in the frame the program draws
// them in (in TV mode, on the TV canvas). Each page is shown until its list holds its rows
// (the pages read the saved order and hidden set first), then from 1.5 s on the show/hide
// page with two names hidden. With --shots DIR the scene takes its own pictures once each
// list is filled ("sort", "hide") and ends.
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    readonly property var names: ["Filmler | Aksiyon", "Filmler | Komedi", "Filmler | Dram",
        "Filmler | Bilim Kurgu", "Filmler | Animasyon", "Filmler | Belgesel",
        "VOD | Türkçe Dublaj Filmler ve Yerli Yapımlar 2024 | Full HD 1080p",
        "أفلام عربية | دراما", "Filmler | Gerilim", "Filmler | Romantik", "Filmler | Macera", "Filmler | Suç",
        "Filmler | Aile", "Filmler | Korku"]
    property bool hidePage: false
    property int step: 0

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
        interval: 250
        repeat: true
        running: true
        property int ticks: 0
        onTriggered: {
            ++ticks
            const sortList = frame.find(sortScreen, "reorder_list")
            const hideList = frame.find(hideScreen, "hide_list")
            if (frame.step === 0 && ticks >= 4 && sortList && sortList.count > 0) {
                previewCamera.shoot("sort")
                frame.step = 1
            }
            if (frame.step === 1 && ticks >= 6) {
                frame.hidePage = true
                if (hideList && hideList.count > 0) {
                    // Two rows switched off, as a user leaves them before SAVE.
                    hideScreen.hiding.toggle(1)
                    hideScreen.hiding.toggle(4)
                    frame.step = 2
                }
            }
            if (frame.step === 2 && ticks >= 8) {
                frame.step = 3
                if (previewCamera.shoot("hide"))
                    previewCamera.quit()
            }
        }
    }

    ReorderCategoriesScreen {
        id: sortScreen
        anchors.fill: parent
        visible: !frame.hidePage
        categories: frame.names
        type: "movies"
    }
    HideCategoriesScreen {
        id: hideScreen
        anchors.fill: parent
        visible: frame.hidePage
        categories: frame.names
        type: "movies"
    }
}
