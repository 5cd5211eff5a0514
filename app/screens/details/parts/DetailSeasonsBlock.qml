import QtQuick
import Tivalo

// The seasons of a series page: a chip per season and the selected season's episodes,
// each of which plays the whole series from there: tiles in the scrolling layout, the
// episode rail in the lean-back one (whose cards also open the episode menu); a retry when
// the episodes could not be loaded. In TV mode arrow-down on a season chip goes to the
// rail's current card.
Column {
    id: block
    objectName: "detail_seasons"

    property SeriesDetailModel series
    property bool tvMode: false
    readonly property bool showsRail: block.series.leanBack
    // The part of the block in the window, in the block's coordinates: the page that
    // scrolls the block sets it. Tiles are made only near it; unset, every tile is.
    property real visibleTop: 0
    property real visibleBottom: 1e9
    // How far beyond the window tiles are made ahead (a window's height, at least 400 px),
    // so that scrolling and the arrows find the next ones made.
    readonly property real tileMargin: Math.max(400, block.visibleBottom - block.visibleTop)
    // The position of the tile that last had the keyboard focus: it and its neighbours are
    // kept wherever they are, so that the arrows go on from it after the page was scrolled.
    property int focusedPosition: -1
    // How many times the block has laid its rows out (a tile slot's y is known after). A
    // pass while the block has no width lays nothing out (a column skips items of zero
    // width) and leaves every slot at the top: it is not counted, or every tile of the
    // season would be made at once when a page opens before it is sized.
    property int layouts: 0
    // A rail card's menu was asked for (its position in the season).
    signal menuRequested(int position)

    spacing: 12
    onPositioningComplete: {
        if (block.width > 0)
            block.layouts += 1
    }

    function focusFirstSeason() {
        const chip = seasons.itemAtIndex(0)
        if (chip)
            chip.forceActiveFocus(Qt.TabFocusReason)
    }

    Item {
        width: block.width
        height: Math.max(title.implicitHeight, seasonDownload.visible ? seasonDownload.height : 0)
        visible: block.series.seasonNumbers.length > 0 || block.series.episodesError
        Text {
            id: title
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.tr.episodes2
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 18 * Theme.textScale
            font.bold: true
        }
        DetailPillButton {
            id: seasonDownload
            objectName: "detail_download_season"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: block.series.seasonNumbers.length > 0
            label: L10n.tr.downloadSeason
            icon: "\ue2c4"
            tvMode: block.tvMode
            onTap: block.series.startSeasonDownload()
        }
    }
    ListView {
        id: seasons
        objectName: "detail_season_chips"
        width: block.width
        height: count > 0 ? 40 : 0
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: block.series.seasonNumbers
        Keys.onDownPressed: (event) => {
            event.accepted = block.tvMode && block.showsRail && rail.count > 0
            if (event.accepted)
                rail.focusCurrent()
        }
        delegate: FocusableCard {
            id: chip
            required property int modelData
            readonly property bool selected: chip.modelData === block.series.selectedSeason
            width: chipText.implicitWidth + 28
            height: 36
            borderRadius: 18
            tvMode: block.tvMode
            hoverHighlight: false
            Accessible.name: chipText.text
            Accessible.checked: chip.selected
            onTap: block.series.selectedSeason = chip.modelData
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: chip.selected ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.1)
            }
            Text {
                id: chipText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: block.series.leanBack ? block.series.seasonChipLabel(chip.modelData) : L10n.tr.season(chip.modelData)
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
                font.bold: chip.selected
            }
        }
    }
    Column {
        objectName: "detail_episodes_error"
        visible: block.series.episodesError
        spacing: 8
        Text {
            textFormat: Text.PlainText
            text: "\ue2c1"
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.iconFont
            font.pixelSize: 32
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            text: L10n.tr.couldnTLoadEpisodes
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            font.bold: true
        }
        Text {
            textFormat: Text.PlainText
            text: L10n.tr.thereWasAProblemConnectingTo
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
        }
        DetailPillButton {
            objectName: "detail_retry"
            label: L10n.tr.retry
            icon: "\ue5d5"
            tvMode: block.tvMode
            onTap: block.series.retry()
        }
    }
    Text {
        objectName: "detail_episodes_empty"
        textFormat: Text.PlainText
        visible: block.series.seasonEmpty
        width: block.width
        horizontalAlignment: Text.AlignHCenter
        text: L10n.tr.noEpisodesFoundForThisSeason
        color: Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
    }
    EpisodeRail {
        id: rail
        objectName: "detail_episode_rail"
        width: block.width
        model: block.showsRail && block.series.showsEpisodeList ? block.series.episodeList : null
        initialIndex: block.series.railInitialIndex
        tvMode: block.tvMode
        onPlay: (position) => block.series.playEpisode(position, false)
        onMenu: (position) => block.menuRequested(position)
        trailing: Component {
            DetailDownloadButton {
                id: railDownload
                property int position: -1
                objectName: "episode_rail_download_" + railDownload.position
                property var row: null
                tvMode: block.tvMode
                downloadState: railDownload.row ? railDownload.row.downloadState : "idle"
                progress: railDownload.row ? railDownload.row.downloadProgress : 0
                onTap: block.series.tapEpisodeDownload(railDownload.position)
            }
        }
    }
    // The tiles are made lazily: a slot of the tile's height stands for each episode, and
    // only the slots near the part of the block in the window (`visibleTop` to
    // `visibleBottom`) hold their tile, so a season switch makes a window's worth of tiles,
    // not the whole season. Those in the window are made at once; those in the margin
    // around it between frames. The focused tile and its neighbours are kept wherever they are.
    Repeater {
        id: tiles
        model: !block.showsRail && block.series.showsEpisodeList ? block.series.episodeList : null
        delegate: Loader {
            id: slot
            // The slot reads only what places it; the tile reads the rest of its row itself,
            // so a slot without a tile costs no row lookups.
            required property var model
            required property int position
            required property bool showsBar
            // Set once the block has laid the slot out: until then its y says nothing.
            property int madeAt: -1
            readonly property bool placed: slot.madeAt >= 0 && block.layouts > slot.madeAt
            readonly property bool inView: slot.placed && slot.y + slot.height > block.visibleTop
                                           && slot.y < block.visibleBottom
            readonly property bool near: slot.placed && slot.y + slot.height > block.visibleTop - block.tileMargin
                                         && slot.y < block.visibleBottom + block.tileMargin

            readonly property bool byFocus: Math.abs(slot.position - block.focusedPosition) <= 1
            readonly property bool focused: slot.item !== null && (slot.item as DetailEpisodeTile).holdsFocus

            // The tile's size: 86 px, and 5 more for a progress bar.
            width: block.width
            height: 86 + (slot.showsBar ? 5 : 0)
            active: slot.near || slot.byFocus
            asynchronous: !slot.inView && !slot.byFocus
            onFocusedChanged: {
                if (slot.focused)
                    block.focusedPosition = slot.position
            }
            Component.onCompleted: slot.madeAt = block.layouts
            sourceComponent: DetailEpisodeTile {
                position: slot.position
                number: slot.model.number
                titleLine: slot.model.titleLine
                durationText: slot.model.durationText
                plot: slot.model.plot
                image: slot.model.image
                progress: slot.model.progress
                showsBar: slot.showsBar
                downloadState: slot.model.downloadState
                downloadProgress: slot.model.downloadProgress
                series: block.series
                tvMode: block.tvMode
            }
        }
    }
}
