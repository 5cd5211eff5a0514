import QtQuick
import Tivalo

// The category sort page of the movies tab, then its show/hide page from 1.5 s on, over a
// list of category names as a provider writes them (tivalo_preview --guest).
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    readonly property var names: ["Filmler | Aksiyon", "Filmler | Komedi", "Filmler | Dram",
        "Filmler | Bilim Kurgu", "Filmler | Animasyon", "Filmler | Belgesel",
        "VOD | Türkçe Dublaj Filmler ve Yerli Yapımlar 2024 | Full HD 1080p",
        "أفلام عربية | دراما", "Filmler | Gerilim", "Filmler | Romantik", "Filmler | Macera", "Filmler | Suç",
        "Filmler | Aile", "Filmler | Korku"]
    property bool hidePage: false

    Timer {
        interval: 1500
        running: true
        onTriggered: frame.hidePage = true
    }

    ReorderCategoriesScreen {
        anchors.fill: parent
        visible: !frame.hidePage
        categories: frame.names
        type: "movies"
    }
    HideCategoriesScreen {
        anchors.fill: parent
        visible: frame.hidePage
        categories: frame.names
        type: "movies"
    }
}
