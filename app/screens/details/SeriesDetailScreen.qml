import QtQuick
import Tivalo

// A series' detail page: opened on the series in the tabs' value type (`item`). The
// seasons block below lists the seasons and the selected season's episodes.
DetailPage {
    id: screen
    objectName: "series_detail_screen"

    property catalogRef item
    property SeriesDetailModel series: SeriesDetailModel { item: screen.item }

    // The play button's arrow-down in TV mode: the first season chip takes focus.
    signal firstSeasonWanted()

    detail: screen.series
    genresLine: screen.series.genresLine
    actionRow: Row {
        objectName: "detail_actions"
        spacing: 12
        DetailPillButton {
            objectName: "detail_play"
            width: Math.min(implicitWidth, parent.width - 60 - (pill.visible ? pill.width + 12 : 0))
            label: screen.series.playLabel
            autofocus: screen.tvMode
            tvMode: screen.tvMode
            onTap: screen.series.play()
            // In TV mode arrow-down goes to the first season.
            Keys.onDownPressed: (event) => {
                event.accepted = screen.tvMode && screen.series.seasonNumbers.length > 0
                if (event.accepted)
                    screen.firstSeasonWanted()
            }
        }
        DetailSecondaryButton {
            objectName: "detail_favorite"
            tvMode: screen.tvMode
            icon: "\ue87d"
            iconColor: screen.series.favorite ? Theme.redAccent : "white"
            label: screen.series.favorite ? L10n.tr.removeFromFavorites : L10n.tr.addToFavorites
            onTap: screen.series.toggleFavorite()
        }
        DetailSourcePill {
            id: pill
            objectName: "detail_source_pill"
            visible: screen.series.sourceCount > 1 && screen.series.wideActions
            tvMode: screen.tvMode
            quality: screen.series.sourceQuality
            is3D: screen.series.sourceIs3D
            group: screen.series.sourceGroup
            countLabel: screen.series.sourcesLabel
            onTap: screen.openSourcePicker()
        }
    }
    episodes: DetailSeasonsBlock {
        id: block
        series: screen.series
        tvMode: screen.tvMode
        Connections {
            target: screen
            function onFirstSeasonWanted() { block.focusFirstSeason() }
        }
        onMenuRequested: (position) => episodeMenu.openFor(position)
    }
    DetailEpisodeMenu {
        id: episodeMenu
        z: 19
        series: screen.series
    }
    DetailDownloadDialog {
        z: 20
        dialog: screen.series.downloadDialog
    }
}
