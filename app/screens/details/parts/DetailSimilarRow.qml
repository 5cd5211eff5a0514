import QtQuick
import Tivalo

// The similar titles the library holds: a 120 px poster per title (TMDB's poster, else the
// library item's logo); a card replaces the page by the library item's detail page.
DetailRowFrame {
    id: row

    property DetailPageModel detail
    property bool tvMode: false

    objectName: "detail_similar"
    listName: "detail_similar_list"
    heading: row.detail && row.detail.similarAreSeries ? L10n.tr.similarSeries : L10n.tr.similarMovies
    listHeight: 180
    model: row.detail ? row.detail.similarTitles : []
    delegate: Item {
        id: slot
        required property int index
        required property var modelData
        width: 136
        height: 180

        FocusableCard {
            objectName: "detail_similar_card"
            x: 8
            width: 120
            height: 180
            borderRadius: 8
            tvMode: row.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: slot.modelData.title
            onTap: row.detail.openSimilar(slot.index)

            TmdbOptimizedImage {
                anchors.fill: parent
                content: slot.modelData.content
                url: slot.modelData.fallback
                posterSize: "w342"
                tvMode: row.tvMode
                Accessible.ignored: true
            }
        }
    }
}
