import QtQuick
import Tivalo

// The seasons of a series page: a chip per season and the selected season's episodes,
// each of which plays the whole series from there; a retry when the episodes could not
// be loaded.
Column {
    id: block
    objectName: "detail_seasons"

    property SeriesDetailModel series
    property bool tvMode: false

    spacing: 12

    function focusFirstSeason() {
        const chip = seasons.itemAtIndex(0)
        if (chip)
            chip.forceActiveFocus(Qt.TabFocusReason)
    }

    Text {
        textFormat: Text.PlainText
        visible: block.series.seasonNumbers.length > 0 || block.series.episodesFailed
        text: L10n.tr.episodes
        color: "white"
        font.family: Theme.titleFont
        font.pixelSize: 18 * Theme.textScale
        font.bold: true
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
                text: L10n.tr.season(chip.modelData)
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
                font.bold: chip.selected
            }
        }
    }
    Row {
        visible: block.series.episodesFailed
        spacing: 12
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.tr.noEpisodesFoundForThisSeason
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
    Repeater {
        model: block.series.episodes
        delegate: FocusableCard {
            id: tile
            required property int index
            required property var modelData
            width: block.width
            height: 56
            borderRadius: 12
            tvMode: block.tvMode
            Accessible.name: tile.modelData.name
            onTap: block.series.playEpisode(tile.index)
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.06)
            }
            Text {
                textFormat: Text.PlainText
                x: 16
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                text: (tile.index + 1) + ". " + tile.modelData.name
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
