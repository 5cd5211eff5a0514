import QtQuick
import Tivalo

// A movie's detail page: opened on the movie in the tabs' value type (`item`).
DetailPage {
    id: screen
    objectName: "movie_detail_screen"

    property catalogRef item
    property MovieDetailModel movie: MovieDetailModel { item: screen.item }

    detail: screen.movie
    actionRow: Row {
        objectName: "detail_actions"
        spacing: 12
        DetailPillButton {
            objectName: "detail_play"
            width: Math.min(implicitWidth, parent.width - 120 - (pill.visible ? pill.width + 12 : 0))
            label: L10n.tr.play
            autofocus: screen.tvMode
            tvMode: screen.tvMode
            onTap: screen.movie.play()
        }
        DetailSecondaryButton {
            objectName: "detail_favorite"
            tvMode: screen.tvMode
            icon: "\ue87d"
            iconColor: screen.movie.favorite ? Theme.redAccent : "white"
            label: screen.movie.favorite ? L10n.tr.removeFromFavorites : L10n.tr.addToFavorites
            onTap: screen.movie.toggleFavorite()
        }
        DetailDownloadButton {
            objectName: "detail_download"
            round: true
            tvMode: screen.tvMode
            downloadState: screen.movie.downloadState
            progress: screen.movie.downloadProgress
            onTap: screen.movie.tapDownload()
        }
        DetailSourcePill {
            id: pill
            objectName: "detail_source_pill"
            visible: screen.movie.sourceCount > 1 && screen.movie.wideActions
            tvMode: screen.tvMode
            quality: screen.movie.sourceQuality
            is3D: screen.movie.sourceIs3D
            group: screen.movie.sourceGroup
            countLabel: screen.movie.sourcesLabel
            onTap: screen.openSourcePicker()
        }
    }
    afterActions: Column {
        objectName: "detail_progress"
        visible: screen.movie.progress > 0
        height: visible ? implicitHeight : 0
        spacing: 6
        Rectangle {
            width: parent.width
            height: 4
            radius: 2
            color: Theme.progressTrack
            Rectangle {
                width: parent.width * screen.movie.progress
                height: parent.height
                radius: 2
                color: Theme.redAccent
            }
        }
        Text {
            textFormat: Text.PlainText
            text: screen.movie.remainingText
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
        }
    }
    DetailDownloadDialog {
        z: 20
        dialog: screen.movie.downloadDialog
    }
}
