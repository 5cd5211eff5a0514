import QtQuick
import Tivalo

// One episode of the scrolling layout: the thumbnail (or its number on a dark box when it
// has none), the number badge with the title line, the running time and two lines of the
// plot, activation playing the whole series from it; beside it the episode's download
// button. A thin bar under both shows how much was watched.
Item {
    id: tile

    required property int position
    required property int number
    required property string titleLine
    required property string durationText
    required property string plot
    required property string image
    required property real progress
    required property bool showsBar
    required property string downloadState
    required property real downloadProgress
    property SeriesDetailModel series
    property bool tvMode: false
    // The tile or its download button has the keyboard focus (the block keeps such a tile).
    readonly property bool holdsFocus: main.activeFocus || download.activeFocus
    // Its size is its slot's in the seasons block, which knows it before the tile is made.

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.06)
    }
    FocusableCard {
        id: main
        objectName: "episode_tile_" + tile.position
        width: tile.width - download.width - 8
        height: 86
        borderRadius: 12
        tvMode: tile.tvMode
        Accessible.name: tile.titleLine
        onTap: tile.series.playEpisode(tile.position, false)
        Rectangle {
            id: thumbBox
            x: 6
            y: 6
            width: 130
            height: 74
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.6)
            clip: true
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: thumb.status !== Image.Ready
                text: tile.number
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.titleFont
                font.pixelSize: 20
                font.bold: true
            }
            // Through the image cache, decoded at twice the box's width.
            ContentImage {
                id: thumb
                anchors.fill: parent
                imageUrl: tile.image
                fit: Image.PreserveAspectCrop
                memCacheWidth: 260
                fadeInDuration: tile.tvMode ? 0 : 500
                Accessible.ignored: true
            }
        }
        Column {
            x: thumbBox.x + thumbBox.width + 12
            y: 8
            width: main.width - x - 12
            spacing: 3
            Row {
                width: parent.width
                spacing: 8
                Rectangle {
                    width: badge.implicitWidth + 12
                    height: 20
                    radius: 6
                    color: Theme.redAccent
                    Text {
                        id: badge
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: tile.number
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
                PlainLabel {
                    width: parent.width - 40
                    text: tile.titleLine
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Text {
                textFormat: Text.PlainText
                visible: tile.durationText.length > 0
                text: tile.durationText
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: tile.plot
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
        }
    }
    DetailDownloadButton {
        id: download
        objectName: "episode_download_" + tile.position
        anchors.right: parent.right
        anchors.rightMargin: 4
        y: (86 - height) / 2
        tvMode: tile.tvMode
        downloadState: tile.downloadState
        progress: tile.downloadProgress
        onTap: tile.series.tapEpisodeDownload(tile.position)
    }
    Rectangle {
        visible: tile.showsBar
        x: 6
        y: tile.height - 5
        width: tile.width - 12
        height: 3
        color: Qt.rgba(1, 1, 1, 0.25)
        Rectangle {
            width: parent.width * Math.floor(tile.progress * 100) / 100
            height: parent.height
            color: Theme.redAccent
        }
    }
}
